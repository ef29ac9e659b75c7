// The page's key names and typed characters as the program receives them, built natively.
#include "web/web_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "services/keyboard.h"

namespace {

// One row of the table: a key press as the page reports it, and the complete result
// translateWebKey must give for it. A Keystroke row fills either character or scanCode and writes
// 0 for the other; rows with any other action hold 0 in both.
struct KeyCase {
  // Either one typed character or a key's name. The byte count does not tell them apart: the two
  // bytes C3 A9 are one character, while "ab" is two and gives None, as does a lone C3.
  const char* key;  // KeyboardEvent.key, UTF-8
  // Ctrl turns c and C alike into 3, but together with alt it leaves "@" as typed, because AltGr
  // arrives as both.
  bool ctrl;
  bool alt;
  WebKeyAction action;
  // A code page 437 byte, not Unicode: é is U+00E9 but is expected as 0x82.
  uint8_t character;
  // Set for keys that type no character; F1 to F10 run from 0x3B to 0x44.
  uint8_t scanCode;
};

// clang-format off
constexpr KeyCase kKeyCases[] = {
    // key           ctrl   alt    action                         char  scan
    {"a",            false, false, WebKeyAction::Keystroke,       'a',  0},
    {"Z",            false, false, WebKeyAction::Keystroke,       'Z',  0},
    {"~",            false, false, WebKeyAction::Keystroke,       '~',  0},
    {"\xC3\xA9",     false, false, WebKeyAction::Keystroke,       0x82, 0},     // é
    {"\xC3\x9F",     false, false, WebKeyAction::Keystroke,       0xE1, 0},     // ß
    {"\xC2\xBD",     false, false, WebKeyAction::Keystroke,       0xAB, 0},     // ½
    {"\xE2\x82\xAC", false, false, WebKeyAction::None,            0,    0},     // €: not on the PC
    {"Escape",       false, false, WebKeyAction::Keystroke,       27,   0},
    {"Enter",        false, false, WebKeyAction::Keystroke,       13,   0},
    {"Backspace",    false, false, WebKeyAction::Keystroke,       8,    0},
    {"ArrowUp",      false, false, WebKeyAction::Keystroke,       0,    kScanUp},
    {"ArrowRight",   false, false, WebKeyAction::Keystroke,       0,    kScanRight},
    {"PageDown",     false, false, WebKeyAction::Keystroke,       0,    kScanPageDown},
    {"Home",         false, false, WebKeyAction::Keystroke,       0,    kScanHome},
    {"Delete",       false, false, WebKeyAction::Keystroke,       0,    kScanDelete},
    {"F1",           false, false, WebKeyAction::Keystroke,       0,    0x3B},
    {"F10",          false, false, WebKeyAction::Keystroke,       0,    0x44},
    {"F11",          false, false, WebKeyAction::None,            0,    0},     // the browser's
    {"Shift",        false, false, WebKeyAction::None,            0,    0},
    {"Dead",         false, false, WebKeyAction::None,            0,    0},
    {"ab",           false, false, WebKeyAction::None,            0,    0},
    {"\xC3",         false, false, WebKeyAction::None,            0,    0},     // cut UTF-8
    {"c",            true,  false, WebKeyAction::Keystroke,       3,    0},
    {"C",            true,  false, WebKeyAction::Keystroke,       3,    0},
    {"1",            true,  false, WebKeyAction::None,            0,    0},
    {"x",            false, true,  WebKeyAction::None,            0,    0},
    {"@",            true,  true,  WebKeyAction::Keystroke,       '@',  0},     // AltGr
    {"Pause",        true,  false, WebKeyAction::Break,           0,    0},
    {"Cancel",       true,  false, WebKeyAction::Break,           0,    0},
    {"Pause",        false, false, WebKeyAction::None,            0,    0},
    {"Enter",        false, true,  WebKeyAction::ToggleFullScreen, 0,   0},
};
// clang-format on

TEST(WebKeys, TranslatesAsTheWindowDoes) {
  for (const KeyCase& c : kKeyCases) {
    // Names the row in a failure message, such as "c +ctrl", since all rows share the same checks.
    SCOPED_TRACE(std::string(c.key) + (c.ctrl ? " +ctrl" : "") + (c.alt ? " +alt" : ""));
    const WebKeyDown down = translateWebKey(c.key, c.ctrl, c.alt);
    EXPECT_EQ(down.action, c.action);
    // Checked for None, Break and ToggleFullScreen too, so a key that is no keystroke must leave
    // both codes 0.
    EXPECT_EQ(down.key.character, c.character);
    EXPECT_EQ(down.key.scanCode, c.scanCode);
  }
}

}  // namespace
