// The window's keys as PC keystrokes: extended keys, the keypad, control keys, Alt+Enter and text.
#include "sdl/sdl_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/keyboard.h"

namespace {

// One key press and what it should become. The character and scan code count only where the action
// is Keystroke; in the other rows their zeros are fillers and are not compared.
struct KeyCase {
  const char* name;
  SDL_Keycode sym;
  // SDL's modifier bits. The rows use left and right variants of Alt and Ctrl, so a translation
  // that knew only one side would fail.
  Uint16 mod;
  KeyAction action;
  uint8_t character;
  uint8_t scanCode;
};

// clang-format off
const KeyCase kKeyCases[] = {
  // name                  key              modifiers  action                        char  scan
  {"Enter",                SDLK_RETURN,     0,         KeyAction::Keystroke,         13,   0},
  {"keypad Enter",         SDLK_KP_ENTER,   0,         KeyAction::Keystroke,         13,   0},
  {"Alt+Enter",            SDLK_RETURN,     KMOD_LALT, KeyAction::ToggleFullScreen,  0,   0},
  {"Alt+keypad Enter",     SDLK_KP_ENTER,   KMOD_RALT, KeyAction::ToggleFullScreen,  0,   0},
  {"Esc",                  SDLK_ESCAPE,     0,         KeyAction::Keystroke,         27,   0},
  {"Backspace",            SDLK_BACKSPACE,  0,         KeyAction::Keystroke,          8,   0},
  {"Tab",                  SDLK_TAB,        0,         KeyAction::Keystroke,          9,   0},
  {"Up",                   SDLK_UP,         0,         KeyAction::Keystroke,          0,   kScanUp},
  {"Down",                 SDLK_DOWN,       0,         KeyAction::Keystroke,          0,   kScanDown},
  {"Left",                 SDLK_LEFT,       0,         KeyAction::Keystroke,          0,   kScanLeft},
  {"Right",                SDLK_RIGHT,      0,         KeyAction::Keystroke,          0,   kScanRight},
  {"PgUp",                 SDLK_PAGEUP,     0,         KeyAction::Keystroke,          0,   kScanPageUp},
  {"PgDn",                 SDLK_PAGEDOWN,   0,         KeyAction::Keystroke,          0,   kScanPageDown},
  {"Home",                 SDLK_HOME,       0,         KeyAction::Keystroke,          0,   kScanHome},
  {"End",                  SDLK_END,        0,         KeyAction::Keystroke,          0,   kScanEnd},
  {"Ins",                  SDLK_INSERT,     0,         KeyAction::Keystroke,          0,   kScanInsert},
  {"Del",                  SDLK_DELETE,     0,         KeyAction::Keystroke,          0,   kScanDelete},
  {"F1",                   SDLK_F1,         0,         KeyAction::Keystroke,          0,   0x3B},
  {"F10",                  SDLK_F10,        0,         KeyAction::Keystroke,          0,   0x44},
  {"keypad 8, no Num Lock", SDLK_KP_8,      0,         KeyAction::Keystroke,          0,   kScanUp},
  {"keypad 3, no Num Lock", SDLK_KP_3,      0,         KeyAction::Keystroke,          0,   kScanPageDown},
  {"keypad 8, Num Lock",   SDLK_KP_8,       KMOD_NUM,  KeyAction::None,               0,   0},  // text types 8
  {"Ctrl+Break",           SDLK_PAUSE,      KMOD_LCTRL, KeyAction::Break,             0,   0},
  {"Pause alone",          SDLK_PAUSE,      0,         KeyAction::None,               0,   0},
  {"Ctrl+A",               SDLK_a,          KMOD_LCTRL, KeyAction::Keystroke,         1,   0},
  {"Ctrl+Z",               SDLK_z,          KMOD_RCTRL, KeyAction::Keystroke,        26,   0},
  {"a (typed as text)",    SDLK_a,          0,         KeyAction::None,               0,   0},
  {"F11 (no PC key)",      SDLK_F11,        0,         KeyAction::None,               0,   0},
};
// clang-format on

TEST(SdlKeys, KeyDownsBecomePcKeystrokes) {
  // The checks are EXPECTs labelled with the row's name, so one wrong key does not hide the rows
  // after it.
  for (const KeyCase& c : kKeyCases) {
    // Zeroed first, so the physical scancode stays unknown and the translation has only the key
    // symbol and modifiers to go by.
    SDL_Keysym keysym{};
    keysym.sym = c.sym;
    keysym.mod = c.mod;
    KeyDown down = translateKeyDown(keysym);
    // Printable keys must give None here, since their characters come as text through
    // translateText; a keystroke from both would type them twice. Ctrl with a letter is a
    // keystroke numbered by its place in the alphabet: Ctrl+A is 1, Ctrl+Z is 26.
    EXPECT_EQ(down.action, c.action) << c.name;
    // Ordinary keys carry a character and scan code 0, such as Enter with 13 and 0. Extended keys
    // are the reverse, such as Up with 0 and kScanUp, so both fields are needed to tell them
    // apart.
    if (c.action == KeyAction::Keystroke) {
      EXPECT_EQ(down.key.character, c.character) << c.name;
      EXPECT_EQ(down.key.scanCode, c.scanCode) << c.name;
    }
  }
}

// The callback runs once per translated character, in the order of the text. UTF-8 sequences of
// two or three bytes must count as one character, and those without a counterpart must yield no
// call at all.
TEST(SdlKeys, TypedTextBecomesCodePage437Characters) {
  std::vector<uint8_t> typed;
  // "aZ~", e acute, u diaeresis, the pound sign, a euro sign (no PC character),
  // and a truncated sequence at the end.
  translateText("aZ~\xC3\xA9\xC3\xBC\xC2\xA3\xE2\x82\xAC\xC3",
                [&](uint8_t c) { typed.push_back(c); });
  // The bytes C3 A9 become 130, C3 BC become 129 and C2 A3 become 156. The three bytes of the euro
  // sign and the lone C3 at the end add nothing, so six characters remain.
  EXPECT_EQ(typed, (std::vector<uint8_t>{'a', 'Z', '~', 130, 129, 156}));
}

}  // namespace
