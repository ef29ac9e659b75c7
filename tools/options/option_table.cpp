// The tools' option table: typo suggestions and the help's list of options.
#include "option_table.h"

#include <algorithm>
#include <vector>

// Reads strict decimal numbers, finds the option a mistyped word resembles, and lays out the
// help's list of options. resembledOption strips a word down to its bare name and ranks the known
// names by editDistance, falling back on a unique prefix. Nothing is kept between calls, and the
// view it returns points into the caller's names, so their text must outlive it.
bool parseWholeNumber(std::string_view text, std::size_t maxDigits, int64_t* value) {
  if (text.empty() || text.size() > maxDigits) return false;
  int64_t result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    // Up to 18 digits fit an int64_t; a larger maxDigits would let this overflow.
    result = result * 10 + (c - '0');
  }
  *value = result;
  return true;
}

std::size_t editDistance(std::string_view a, std::string_view b) {
  // One row of the distance table suffices: row[j] is the distance from the part of a read so far
  // to the first j characters of b.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // The value up and to the left, saved before row[0] is overwritten.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string_view resembledOption(std::string_view word, std::span<const std::string_view> names) {
  const std::size_t equals = word.find('=');
  if (equals != std::string_view::npos) word = word.substr(0, equals);
  while (!word.empty() && word.front() == '-') word.remove_prefix(1);
  if (word.empty()) return {};
  // The nearest option within one edit of a short word, two of a longer one.
  std::string_view best;
  // An exclusive bound: 2 admits one edit, 3 admits two.
  std::size_t bestDistance = word.size() < 4 ? 2 : 3;
  std::size_t prefixMatches = 0;
  std::string_view prefixMatch;
  for (const std::string_view option : names) {
    // Drops the leading "--"; a name shorter than two characters would make substr throw.
    const std::string_view bare = option.substr(2);
    if (bare.substr(0, word.size()) == word) {
      ++prefixMatches;
      prefixMatch = option;
    }
    const std::size_t distance = editDistance(word, bare);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = option;
    }
  }
  if (!best.empty()) return best;
  // "sec" is four edits from "seconds", so only the prefix finds it; two options starting alike
  // give no suggestion.
  return prefixMatches == 1 ? prefixMatch : std::string_view();
}

std::string optionHelp(std::span<const std::string_view> usages,
                       std::span<const std::string_view> helps, std::size_t helpColumn) {
  std::string text;
  const std::string indent(helpColumn, ' ');
  for (std::size_t i = 0; i < usages.size(); ++i) {
    std::string line = "  " + std::string(usages[i]);
    // At least one blank must separate usage and help: with helpColumn 10, a line of 9 characters
    // still fits, one of 10 does not.
    if (line.size() + 1 > helpColumn) {
      text += line + "\n";
      line = indent;
    } else {
      line.resize(helpColumn, ' ');
    }
    std::string_view help = helps[i];
    while (true) {
      const std::size_t end = help.find('\n');
      text += line + std::string(help.substr(0, end)) + "\n";
      if (end == std::string_view::npos) break;
      help.remove_prefix(end + 1);
      line = indent;
    }
  }
  return text;
}
