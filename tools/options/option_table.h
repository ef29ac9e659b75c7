// The tools' option table: each option named once, with its value, its help and what it sets.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One option of a tool. A flag has no value; any other option takes one,
// as "--name VALUE" or "--name=VALUE".
template <typename Options>
struct OptionRow {
  std::string_view name;   // "--fps"
  std::string_view value;  // the value's kind, as the help names it ("N[/D]"); empty for a flag
  // The values taken ("8000 to 192000") and the value when the option is not
  // given ("48000"); empty when the kind says all or there is none. The help
  // states both in its own words (rowsAgreeWithHelp checks it).
  std::string_view range;
  std::string_view defaultValue;
  // The help lines, '\n' between them: what the option does, the range of its
  // value and its default.
  std::string_view help;
  // Reads the value (empty for a flag) into *options: "" when it is good,
  // else the message of the usage error.
  std::string (*take)(const std::string& value, Options* options);
};

// Whether help holds text, a line break in help standing for a blank in
// text; an empty text is held by any help.
constexpr bool helpStates(std::string_view help, std::string_view text) {
  if (text.empty()) return true;
  for (std::size_t at = 0; at + text.size() <= help.size(); ++at) {
    std::size_t i = 0;
    while (i < text.size() && (help[at + i] == text[i] || (help[at + i] == '\n' && text[i] == ' ')))
      ++i;
    if (i == text.size()) return true;
  }
  return false;
}

// Whether every row's help states its range and its default: each table
// checks itself with this at compile time, so that a range or default
// changed in one place only does not build.
template <typename Options>
constexpr bool rowsAgreeWithHelp(std::span<const OptionRow<Options>> rows) {
  for (const OptionRow<Options>& row : rows) {
    if (!helpStates(row.help, row.range) || !helpStates(row.help, row.defaultValue)) return false;
  }
  return true;
}

// The take of a flag that sets one member, and of an option whose value is
// kept as it is (a file's path).
template <typename Options, bool Options::*Flag>
std::string setFlag(const std::string& /*value*/, Options* options) {
  options->*Flag = true;
  return "";
}
template <typename Options, std::optional<std::string> Options::*Member>
std::string keepValue(const std::string& value, Options* options) {
  options->*Member = value;
  return "";
}

// A value that is one of two words: *out set to what the word stands for;
// "" or the usage message ("bad --range 'x': give limited or full").
template <typename Out, typename Value>
std::string takeOneOf(std::string_view option, const std::string& value, std::string_view first,
                      Value firstValue, std::string_view second, Value secondValue, Out* out) {
  if (value == first) {
    *out = firstValue;
  } else if (value == second) {
    *out = secondValue;
  } else {
    return "bad " + std::string(option) + " '" + value + "': give " + std::string(first) + " or " +
           std::string(second);
  }
  return "";
}

// How a tool's command line reads beside its options.
template <typename Options>
struct CommandSyntax {
  std::span<const OptionRow<Options>> rows;
  // The column at which the help starts a value's description.
  std::size_t helpColumn;
  // True: a word "-x" before "--" is a mistyped option; false: it is a word
  // like any other.
  bool singleDashIsOption;
  // Added to the message of an unknown option.
  std::string_view unknownHint;
  // Takes a word that is no option (afterDashes: it came after "--"); "" or
  // the message of the usage error.
  std::string (*word)(const std::string& word, bool afterDashes, Options* options);
};

// A whole number of 1 to maxDigits decimal digits, without sign or blank.
bool parseWholeNumber(std::string_view text, std::size_t maxDigits, int64_t* value);

// Edits (insertions, deletions, substitutions) that turn a into b.
std::size_t editDistance(std::string_view a, std::string_view b);
// The option of names that a mistyped word most likely meant ("-png",
// "--sconds", "--sec"), or empty when none is close.
std::string_view resembledOption(std::string_view word, std::span<const std::string_view> names);
// The help's list of options: "  --name VALUE" and the help lines from column
// helpColumn, on the next line when the name and value reach it.
std::string optionHelp(std::span<const std::string_view> usages,
                       std::span<const std::string_view> helps, std::size_t helpColumn);

template <typename Options>
std::string unknownOptionMessage(const CommandSyntax<Options>& syntax, std::string_view word) {
  std::string message = "unknown option '" + std::string(word) + "'";
  std::vector<std::string_view> names;
  for (const OptionRow<Options>& row : syntax.rows) names.push_back(row.name);
  if (const std::string_view option = resembledOption(word, names); !option.empty())
    message += "; did you mean '" + std::string(option) + "'?";
  message += syntax.unknownHint;
  return message;
}

// Reads argv[1..argc) into *options by the table; "" when the command line is
// good, else the message of the first usage error.
template <typename Options>
std::string readCommandLine(const CommandSyntax<Options>& syntax, int argc, char** argv,
                            Options* options) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-' ||
        (arg[1] != '-' && !syntax.singleDashIsOption)) {
      if (std::string error = syntax.word(arg, optionsEnded, options); !error.empty()) return error;
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg[1] != '-') return unknownOptionMessage(syntax, arg);
    std::string name = arg;
    std::string value;
    bool hasValue = false;
    if (const std::size_t equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
      hasValue = true;
    }
    const OptionRow<Options>* row = nullptr;
    for (const OptionRow<Options>& candidate : syntax.rows) {
      if (candidate.name == name) row = &candidate;
    }
    if (row == nullptr) return unknownOptionMessage(syntax, name);
    if (row->value.empty()) {
      if (hasValue) return "option '" + name + "' takes no value";
    } else if (!hasValue) {
      if (i + 1 == argc) return "option '" + name + "' needs a value";
      value = argv[++i];
    }
    if (std::string error = row->take(value, options); !error.empty()) return error;
  }
  return "";
}

// The help's list of the table's options.
template <typename Options>
std::string optionHelp(const CommandSyntax<Options>& syntax) {
  std::vector<std::string> usages;
  std::vector<std::string_view> usageViews;
  std::vector<std::string_view> helps;
  for (const OptionRow<Options>& row : syntax.rows) {
    usages.push_back(std::string(row.name) + (row.value.empty() ? "" : " ") +
                     std::string(row.value));
    helps.push_back(row.help);
  }
  for (const std::string& usage : usages) usageViews.push_back(usage);
  return optionHelp(usageViews, helps, syntax.helpColumn);
}
