// The command line from UTF-8 to code page 437, as both programs take it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "miranox.h"
#include "text/code_page_437.h"

namespace {

TEST(Utf8Arguments, EachCharacterBecomesOneCodePage437Character) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> words;
    std::vector<std::string> warnings;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {{"VGA-TV", "~", "-", "1e3"}, {"VGA-TV", "~", "-", "1e3"},             {}},
      {{"ZÜRICH", "Straße"},        {"Z\x9aRICH", "Stra\xe1" "e"},            {}},
      {{"ÄÖÜäöüÉéèêëàâçîïôûñÑ"},
       {"\x8e\x99\x9a\x84\x94\x81\x90\x82\x8a\x88\x89\x85\x83\x87\x8c\x8b\x93\x96\xa4\xa5"}, {}},
      // No glyph: a sign the code page lacks, a box piece it has, a
      // combining mark; each named once however often it comes.
      {{"€€", "x€"},                {"??", "x?"},   {"'€' (U+20AC) has no glyph; it is drawn as '?'"}},
      {{"╬"},                       {"?"},          {"'╬' (U+256C) has no glyph; it is drawn as '?'"}},
      {{"e\xcc\x81"},               {"e?"},         {"U+0301 has no glyph; it is drawn as '?'"}},
      // Only the captions warn: the clock and frequency words are never
      // drawn, also when a blank inside an argument makes them.
      {{"T", "B", "X", "４４０"},     {"T", "B", "X", "???"},                   {}},
      {{"T", "B €", "\xe9"},        {"T", "B ?", "?"},                        {}},
      {{"  T€", "B\xe9"},            {"  T?", "B?"},  {"'€' (U+20AC) has no glyph; it is drawn as '?'",
                                                     "byte 0xE9 is not UTF-8; it is drawn as '?'"}},
      // Not UTF-8: a Latin-1 byte, a cut sequence, an overlong slash, a surrogate.
      {{"\xe9t\xe9"},               {"?t?"},        {"byte 0xE9 is not UTF-8; it is drawn as '?'"}},
      {{"A\xc3"},                   {"A?"},         {"byte 0xC3 is not UTF-8; it is drawn as '?'"}},
      {{"\xc0\xaf"},                {"??"},         {"byte 0xC0 is not UTF-8; it is drawn as '?'",
                                                     "byte 0xAF is not UTF-8; it is drawn as '?'"}},
      {{"\xed\xa0\x80"},            {"???"},        {"byte 0xED is not UTF-8; it is drawn as '?'",
                                                     "byte 0xA0 is not UTF-8; it is drawn as '?'",
                                                     "byte 0x80 is not UTF-8; it is drawn as '?'"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const ProgramArguments result = argumentsFromUtf8(c.args);
    EXPECT_EQ(result.words, c.words);
    EXPECT_EQ(result.warnings, c.warnings);
  }
}

// The upper half of the code page goes to Unicode and back unchanged, and
// the state's text comes back as the UTF-8 a user typed.
TEST(Utf8Arguments, CodePage437AndUnicodeRoundTrip) {
  for (int code = 0; code < 256; ++code) {
    const auto character = static_cast<uint8_t>(code);
    EXPECT_EQ(codePage437Character(unicodeOfCodePage437(character)), character) << code;
  }
  EXPECT_EQ(codePage437ToUtf8("Z\x9aRICH \xe1 \xff"), "ZÜRICH ß \u00a0");
}

}  // namespace
