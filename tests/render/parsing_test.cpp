// Parsing of key scripts, start times and durations for the render tool.
#include <gtest/gtest.h>

#include "key_lines.h"
#include "key_script.h"
#include "render_run.h"
#include "services/program_end.h"
#include "support/scripted_keys.h"
#include "time_arguments.h"

namespace {

// Checks four text parsers against tables of input and expected result: parseKeyScript, KeyLines,
// parseStartTime and parseSeconds. A table row pairs a text with the keys, date fields,
// milliseconds or refusal it must give, and SCOPED_TRACE names the row when a check fails.
// Expected keys are built by typed, extended and ctrlBreak from a time in milliseconds and, for
// the first two, a code. Rejected input matters as much as accepted input here, so many rows sit
// just on either side of a limit.
struct KeyCase {
  const char* script;
  std::vector<ScriptedKey> keys;
};

// Waits accumulate and a key takes the total so far: in "+.25 x +2 +3 y" x falls at 250 ms and y
// at 250 + 2000 + 3000 = 5250 ms. A lone "+" is a key, while "+" followed by a number is a wait.
// Names in angle brackets match in either case, and a script with nothing but blanks is good and
// gives no keys.
TEST(KeyScript, GoodScriptsGiveTheirKeys) {
  // clang-format off
  const std::vector<KeyCase> cases = {
      {"",                      {}},
      {"   \t ",                {}},
      {"a",                     {typed(0, 'a')}},
      {"a b",                   {typed(0, 'a'), typed(0, 'b')}},
      {"+ - ~ < > !",           {typed(0, '+'), typed(0, '-'), typed(0, '~'), typed(0, '<'), typed(0, '>'), typed(0, '!')}},
      {"<Esc> <Enter> <Space>", {typed(0, 27), typed(0, 13), typed(0, 32)}},
      {"<Tab> <Backspace>",     {typed(0, 9), typed(0, 8)}},
      {"<Up> <Down> <Left> <Right>",
                                {extended(0, 0x48), extended(0, 0x50), extended(0, 0x4B), extended(0, 0x4D)}},
      {"<PgUp> <PgDn> <Home> <End> <Ins> <Del>",
                                {extended(0, 0x49), extended(0, 0x51), extended(0, 0x47), extended(0, 0x4F),
                                 extended(0, 0x52), extended(0, 0x53)}},
      {"<F1> <F5> <F10>",       {extended(0, 0x3B), extended(0, 0x3F), extended(0, 0x44)}},
      {"<esc> <f10> <PGUP>",    {typed(0, 27), extended(0, 0x44), extended(0, 0x49)}},
      {"<Break>",               {ctrlBreak(0)}},
      {"+1 a +0.5 b c",         {typed(1000, 'a'), typed(1500, 'b'), typed(1500, 'c')}},
      {"+.25 x +2 +3 y",        {typed(250, 'x'), typed(5250, 'y')}},
      {"+0.0004 a +0.0005 b",   {typed(0, 'a'), typed(1, 'b')}},
      {"a\n+1\tb",              {typed(0, 'a'), typed(1000, 'b')}},
  };
  // clang-format on
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.script);
    std::vector<ScriptedKey> keys;
    std::string error;
    ASSERT_TRUE(parseKeyScript(c.script, &keys, &error)) << error;
    // Fatal on purpose, since the loop below uses one index for both lists.
    ASSERT_EQ(keys.size(), c.keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(keys[i].atMs, c.keys[i].atMs);
      EXPECT_EQ(keys[i].key.character, c.keys[i].key.character);
      EXPECT_EQ(keys[i].key.scanCode, c.keys[i].key.scanCode);
      EXPECT_EQ(keys[i].isBreak, c.keys[i].isBreak);
    }
  }
}

TEST(KeyScript, BadTokensAreRejectedByName) {
  for (const char* script :
       {"ab",       "a bc",         "<Esc",      "Esc>", "<>",       "<F0>", "<F11>",
        "<Escape>", "<Esc><Esc>",   "+x",        "+-1",  "+1e3",     "+1.",  "+1,5",
        "+ 1.5x",   "+99999999999", "+31622401", "\x7f", "\xc3\xa9", "\x01"}) {
    SCOPED_TRACE(script);
    // One key is put in first, so that a parser which clears the list or adds to it before it
    // finds the bad token is caught by the size check.
    std::vector<ScriptedKey> keys{typed(7, 'q')};
    std::string error;
    EXPECT_FALSE(parseKeyScript(script, &keys, &error));
    // The message has to name the option the script came from.
    EXPECT_NE(error.find("--keys"), std::string::npos) << error;
    EXPECT_EQ(keys.size(), 1u) << "a failed parse leaves the keys alone";
  }
}

// KeyLines gathers bytes up to a newline, reads the line as a key script, and hands either its
// keys to the first callback or a message to the second. A bad line costs only itself: after the
// overlong line, "q" is still typed. The limit counts bytes and not tokens, so a line of blanks
// with one "x" at its end is refused too.
TEST(KeyLines, LinesAreTypedOrReportedWithTheirBytesShownSafely) {
  struct Case {
    std::string input;
    std::vector<std::size_t> typed;  // the keys of each typed line
    std::vector<std::string> reports;
  };
  // One byte over the limit.
  const std::string longLine(KeyLines::kMaxKeyLineBytes + 1, 'a');
  const std::vector<Case> cases = {
      {"a b\n<Esc>\n", {2, 1}, {}},
      {"a\n<F1>", {1, 1}, {}},  // the end of the input ends a last line
      {"\x1b[2J\n", {}, {"key line 1 ignored: bad key '\\x1b[2J': a token is one character"}},
      {"a\\b \xc3\xa9\n", {}, {"key line 1 ignored: bad key 'a\\\\b': a token is one character"}},
      {longLine + "\nq\n",
       {1},
       {"key line 1 ignored: longer than " + std::to_string(KeyLines::kMaxKeyLineBytes) +
        " bytes"}},
      {std::string(KeyLines::kMaxKeyLineBytes, ' ') + "x\n", {}, {"key line 1 ignored: longer"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 20));
    std::vector<std::size_t> typed;
    std::vector<std::string> reports;
    // Both callbacks hold references to the two vectors, which therefore have to be declared
    // before the KeyLines object.
    KeyLines lines([&](const std::vector<ScriptedKey>& keys) { typed.push_back(keys.size()); },
                   [&](const std::string& message) { reports.push_back(message); });
    // Byte by byte, as a slow writer hands them over.
    for (const char byte : c.input) lines.take(std::string_view(&byte, 1));
    // Without this call the "<F1>" of the second case, which has no newline after it, would never
    // be typed.
    lines.end();
    EXPECT_EQ(typed, c.typed);
    ASSERT_EQ(reports.size(), c.reports.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
      // Only the beginning is compared, as a message may go on after the expected text.
      EXPECT_EQ(reports[i].substr(0, c.reports[i].size()), c.reports[i]);
      // Whatever bytes came in, a report holds printable ASCII alone: the escape byte appears as
      // the four characters \x1b, and a backslash is doubled so the two can be told apart.
      for (const char byte : reports[i]) EXPECT_TRUE(byte >= 32 && byte < 127) << reports[i];
    }
  }
}

// The limit holds for the sum of the waits. 31622400 s alone is accepted, and one more millisecond
// in a second wait is refused.
TEST(KeyScript, WaitsAddUpToAtMostTheLongestRun) {
  std::vector<ScriptedKey> keys;
  std::string error;
  EXPECT_TRUE(parseKeyScript("+31622400 a", &keys, &error));
  EXPECT_FALSE(parseKeyScript("+31622400 +0.001 a", &keys, &error));
}

// Leap years follow the Gregorian rule, so 2000 has a 29 February and 1900 and 2100 have none.
// Years run from 1900 to 9999, a fraction has one or two digits, and a date may stand alone but
// not with a partial time.
TEST(StartTime, RealDatesOnly) {
  struct Case {
    const char* text;
    bool good;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"2024-02-29 12:00:00",    true},
      {"2023-02-29 12:00:00",    false},
      {"2000-02-29 00:00:00",    true},
      {"1900-02-29 00:00:00",    false},
      {"2100-02-29 00:00:00",    false},
      {"2024-04-31 00:00:00",    false},
      {"2024-12-31 23:59:59.99", true},
      {"2024-13-01 00:00:00",    false},
      {"2024-00-10 00:00:00",    false},
      {"2024-01-00 00:00:00",    false},
      {"2024-01-01 24:00:00",    false},
      {"2024-01-01 00:60:00",    false},
      {"2024-01-01 00:00:60",    false},
      {"1899-12-31 23:59:59",    false},
      {"1900-01-01 00:00:00",    true},
      {"9999-12-31 23:59:59",    true},
      {"2024-01-01 00:00:00.5",  true},
      {"2024-01-01 00:00:00.",   false},
      {"2024-01-01 00:00:00.500",false},
      {"2024-01-01T00:00:00",    true},
      {"2024-01-01t00:00:00",    false},
      {"2024-01-01",             true},
      {"2024-02-30",             false},
      {"2024-01-01T",            false},
      {"2024-01-01 00:00",       false},
      {"2024-1-01 00:00:00",     false},
      {" 2024-01-01 00:00:00",   false},
      {"2024-01-01 00:00:00 ",   false},
      {"2024-01-01 0a:00:00",    false},
      {"",                       false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LocalDateTime t;
    EXPECT_EQ(parseStartTime(c.text, &t), c.good);
  }
}

// The text holds no day of the week, so it has to be worked out from the date, with Sunday as 0.
// The same t is used for all four parses, which shows that a later parse overwrites what an
// earlier one left, such as the 42 hundredths.
TEST(StartTime, FieldsAndDayOfWeek) {
  LocalDateTime t;
  ASSERT_TRUE(parseStartTime("2024-02-29 13:45:07.42", &t));
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.month, 2);
  EXPECT_EQ(t.day, 29);
  EXPECT_EQ(t.dayOfWeek, 4);  // a Thursday
  EXPECT_EQ(t.hour, 13);
  EXPECT_EQ(t.minute, 45);
  EXPECT_EQ(t.second, 7);
  EXPECT_EQ(t.hundredths, 42);
  ASSERT_TRUE(parseStartTime("1990-01-07 00:00:00", &t));
  EXPECT_EQ(t.dayOfWeek, 0);  // a Sunday
  EXPECT_EQ(t.hundredths, 0);
  ASSERT_TRUE(parseStartTime("2024-02-29T13:45:07.5", &t));
  EXPECT_EQ(t.second, 7);
  EXPECT_EQ(t.hundredths, 50);  // one digit is tenths
  ASSERT_TRUE(parseStartTime("2024-02-29", &t));
  EXPECT_EQ(t.dayOfWeek, 4);
  // The parse before left 13:45:07.50 in t, so a date alone must reset these fields.
  EXPECT_EQ(t.hour + t.minute + t.second + t.hundredths, 0);  // midnight
}

// Fractions are rounded to the nearest millisecond: 1.0005 s is 1000.5 ms and gives 1001, while
// 1.00049 s gives 1000. The largest good value, 31622400000 ms, does not fit in 32 bits.
TEST(Seconds, DecimalSecondsToMilliseconds) {
  struct Case {
    const char* text;
    bool good;
    int64_t ms;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"2",        true,  2000},
      {"0",        true,  0},
      {"0.5",      true,  500},
      {".25",      true,  250},
      {"1.0005",   true,  1001},
      {"1.00049",  true,  1000},
      {"007",      true,  7000},
      {"31622400", true,  31622400000},
      {"31622401", false, 0},
      {"999999999999", false, 0},
      {"-1",       false, 0},
      {"+1",       false, 0},
      {"1e3",      false, 0},
      {"inf",      false, 0},
      {"nan",      false, 0},
      {"",         false, 0},
      {".",        false, 0},
      {"1.",       false, 0},
      {"2s",       false, 0},
      {" 2",       false, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No good row expects -1, so a parse that succeeds without storing a result fails even for
    // "0".
    int64_t ms = -1;
    EXPECT_EQ(parseSeconds(c.text, &ms), c.good);
    if (c.good) {
      EXPECT_EQ(ms, c.ms);
    }
  }
}

}  // namespace
