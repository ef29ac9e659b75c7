// Code page 437, the character set of the 8x8 font, the stroked fonts and the
// keyboard, and its conversion from and to the UTF-8 of the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The code page 437 character of a Unicode code point: the code point itself
// below 128, one of 128..255 for the letters, signs and box pieces of the
// upper half, nothing for a code point the code page lacks.
std::optional<uint8_t> codePage437Character(char32_t codePoint);

// The Unicode code point of a code page 437 character; the characters below
// 128 stand for themselves (the control codes are not read as symbols).
char32_t unicodeOfCodePage437(uint8_t character);

// Reads one UTF-8 character of text from *position on and moves *position past
// it. A byte that does not begin a well-formed character (a stray
// continuation byte, a cut or overlong sequence, a surrogate, a code point
// past U+10FFFF) gives nothing and *position moves past that one byte.
std::optional<char32_t> readUtf8(std::string_view text, std::size_t* position);

// Appends the UTF-8 bytes of a code point.
void appendUtf8(std::string* text, char32_t codePoint);

// Text in code page 437 as UTF-8.
std::string codePage437ToUtf8(std::string_view text);
