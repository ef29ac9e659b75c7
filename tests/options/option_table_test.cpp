// Tests of the tools' option table: reading a command line by it, suggestions, the help's list.
#include "option_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Stands in for a tool's settings. Words before and after "--" are kept apart so that a test can
// tell on which side the reader put each of them.
struct Toy {
  std::vector<std::string> words;
  std::vector<std::string> dashed;  // the words after "--"
  std::string level;
  bool loud = false;
};

// The returned text is the error shown to the user, and no text means the value was taken. A
// refused value leaves `level` as it was.
std::string takeLevel(const std::string& value, Toy* toy) {
  if (value == "bad") return "bad --level";
  toy->level = value;
  return "";
}

std::string takeLoud(const std::string&, Toy* toy) {
  toy->loud = true;
  return "";
}

std::string takeWord(const std::string& word, bool afterDashes, Toy* toy) {
  (afterDashes ? toy->dashed : toy->words).push_back(word);
  return "";
}

// A row without a value name is a flag. --level and --loud both begin with --l, which the test of
// ambiguous beginnings needs, so a new row may change the suggestions expected below.
constexpr OptionRow<Toy> kRows[] = {
    {"--level", "N", "0 to 9", "5", "the level, 0 to\n9 (default 5)", takeLevel},
    {"--loud", "", "", "", "louder", takeLoud},
    {"--a-very-long-name", "VALUE", "", "", "wraps", takeLevel},
};

// The program name goes in before the pointers are gathered, since an insert can move the strings
// and leave earlier pointers dangling. `words` is a copy that lives until the call returns.
std::string read(std::vector<std::string> words, Toy* toy, bool singleDashIsOption = true) {
  const CommandSyntax<Toy> syntax{kRows, 12, singleDashIsOption, " (hint)", takeWord};
  words.insert(words.begin(), "tool");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  return readCommandLine(syntax, static_cast<int>(argv.size()), argv.data(), toy);
}

// A lone "-" is a plain word, the later --level=4 replaces the 3, and after "--" even --loud is
// only a word.
TEST(OptionTable, ReadsValuesFlagsAndWords) {
  Toy toy;
  EXPECT_EQ(read({"a", "--level", "3", "-", "--loud", "--level=4", "--", "--loud", "-x"}, &toy),
            "");
  EXPECT_EQ(toy.words, (std::vector<std::string>{"a", "-"}));
  EXPECT_EQ(toy.dashed, (std::vector<std::string>{"--loud", "-x"}));
  EXPECT_EQ(toy.level, "4");
  EXPECT_TRUE(toy.loud);
}

TEST(OptionTable, UsageErrors) {
  struct Row {
    std::vector<std::string> words;
    std::string message;
  };
  // A suggestion comes from a near spelling or from a beginning that fits one option only. The
  // part from = on is left out of the name in the message.
  const Row rows[] = {
      {{"--level"}, "option '--level' needs a value"},
      {{"--loud=1"}, "option '--loud' takes no value"},
      {{"--level", "bad"}, "bad --level"},
      {{"--lvel", "1"}, "unknown option '--lvel'; did you mean '--level'? (hint)"},
      {{"-loud"}, "unknown option '-loud'; did you mean '--loud'? (hint)"},
      {{"--l"}, "unknown option '--l' (hint)"},  // two options start so
      {{"--a-very"}, "unknown option '--a-very'; did you mean '--a-very-long-name'? (hint)"},
      {{"--zzzzzz=1"}, "unknown option '--zzzzzz' (hint)"},
  };
  for (const Row& row : rows) {
    Toy toy;
    EXPECT_EQ(read(row.words, &toy), row.message) << row.words[0];
  }
}

TEST(OptionTable, ASingleDashWordCanBeAWord) {
  Toy toy;
  EXPECT_EQ(read({"-loud"}, &toy, false), "");
  EXPECT_EQ(toy.words, (std::vector<std::string>{"-loud"}));
}

// The text starts at column 12. "  --level N" takes 11 and still fits with a space, while the long
// name does not, so its text moves to the next line.
TEST(OptionTable, HelpListsEachOptionWithItsLinesInAColumn) {
  const CommandSyntax<Toy> syntax{kRows, 12, true, "", takeWord};
  EXPECT_EQ(optionHelp(syntax),
            "  --level N the level, 0 to\n"
            "            9 (default 5)\n"
            "  --loud    louder\n"
            "  --a-very-long-name VALUE\n"
            "            wraps\n");
}

TEST(OptionTable, HelpMustStateTheRangeAndDefaultColumns) {
  // Checked while compiling, so a row whose help disagrees with its range or default stops the
  // build.
  static_assert(rowsAgreeWithHelp<Toy>(kRows));
  struct Case {
    std::string_view help, text;
    bool states;
  };
  for (const Case& c : {
           Case{"default 5", "5", true},
           Case{"0 to\n9", "0 to 9", true},  // across a line break
           Case{"0 to 9", "0 to\n9", false},
           Case{"(default 48000)", "44100", false},
           Case{"end", "end of it", false},  // past the help's end
           Case{"", "", true},
       }) {
    EXPECT_EQ(helpStates(c.help, c.text), c.states) << c.help << " / " << c.text;
  }
  // The default is stated but the range is not, 192000 against 96000, and one mismatch is enough
  // to fail the row.
  constexpr OptionRow<Toy> kStale[] = {{"--rate", "HZ", "8000 to 96000", "48000",
                                        "sample rate, 8000 to 192000 (default 48000)", takeLevel}};
  EXPECT_FALSE(rowsAgreeWithHelp<Toy>(kStale));
}

}  // namespace
