// The command line from the machine's UTF-8 to the program's code page 437.
#include <algorithm>
#include <cstdio>

#include "miranox.h"
#include "text/code_page_437.h"
#include "text/stroked_font.h"

namespace {

// True for a character that shows nothing on its own: a control character,
// a combining mark, an invisible format character.
bool showsNothingAlone(char32_t c) {
  return c < 0xA0 || (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) ||
         (c >= 0xFE20 && c <= 0xFE2F) || c == 0xFEFF;
}

// How a warning names a character: itself where it shows, and its code point.
std::string nameOf(char32_t codePoint) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(codePoint));
  if (showsNothingAlone(codePoint)) return code;
  std::string name = "'";
  appendUtf8(&name, codePoint);
  return name + "' (" + code + ")";
}

void warnOnce(std::vector<std::string>* warnings, const std::string& warning) {
  if (std::find(warnings->begin(), warnings->end(), warning) == warnings->end())
    warnings->push_back(warning);
}

// Follows the words of the command tail as the command line splits it (at
// every character of code 32 and below, the arguments joined with blanks),
// so that a character can be told to land in a caption, the first two words.
// The clock and frequency words are never drawn and warn of nothing.
class CaptionWords {
 public:
  void nextArgument() { inWord_ = false; }
  // Takes the next converted character; true when it lands in a caption.
  bool take(char character) {
    if (static_cast<unsigned char>(character) <= 32) {
      inWord_ = false;
      return false;
    }
    if (!inWord_) ++words_;
    inWord_ = true;
    return words_ <= kCaptions;
  }

 private:
  static constexpr int kCaptions = 2;
  int words_ = 0;
  bool inWord_ = false;
};

}  // namespace

ProgramArguments argumentsFromUtf8(const std::vector<std::string>& args) {
  ProgramArguments result;
  CaptionWords captions;
  for (const std::string& arg : args) {
    captions.nextArgument();
    std::string word;
    std::size_t position = 0;
    while (position < arg.size()) {
      const std::size_t start = position;
      const std::optional<char32_t> codePoint = readUtf8(arg, &position);
      if (!codePoint) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(arg[start]));
        if (captions.take('?'))
          warnOnce(&result.warnings,
                   std::string("byte ") + byte + " is not UTF-8; it is drawn as '?'");
        word += '?';
        continue;
      }
      if (*codePoint < 128) {
        word += static_cast<char>(*codePoint);
        captions.take(word.back());
        continue;
      }
      const std::optional<uint8_t> character = codePage437Character(*codePoint);
      if (!character || !strokedFontsDraw(*character)) {
        if (captions.take('?'))
          warnOnce(&result.warnings, nameOf(*codePoint) + " has no glyph; it is drawn as '?'");
        word += '?';
        continue;
      }
      word += static_cast<char>(*character);
      captions.take(word.back());
    }
    result.words.push_back(std::move(word));
  }
  return result;
}
