// Turns SDL keyboard events into PC keystrokes, as the BIOS keyboard buffer would hold them.
#include "sdl/sdl_keys.h"

#include <array>

#include "services/keyboard.h"
#include "text/code_page_437.h"

namespace {

struct ExtendedRow {
  SDL_Keycode sym;
  uint8_t scanCode;
};

// Keys that give character 0 and their PC scan code. The keypad's digit keys
// without Num Lock act as the cursor keys printed on them.
// clang-format off
constexpr std::array<ExtendedRow, 30> kExtendedKeys = {{
    {SDLK_UP,       kScanUp},       {SDLK_KP_8,      kScanUp},
    {SDLK_DOWN,     kScanDown},     {SDLK_KP_2,      kScanDown},
    {SDLK_LEFT,     kScanLeft},     {SDLK_KP_4,      kScanLeft},
    {SDLK_RIGHT,    kScanRight},    {SDLK_KP_6,      kScanRight},
    {SDLK_PAGEUP,   kScanPageUp},   {SDLK_KP_9,      kScanPageUp},
    {SDLK_PAGEDOWN, kScanPageDown}, {SDLK_KP_3,      kScanPageDown},
    {SDLK_HOME,     kScanHome},     {SDLK_KP_7,      kScanHome},
    {SDLK_END,      kScanEnd},      {SDLK_KP_1,      kScanEnd},
    {SDLK_INSERT,   kScanInsert},   {SDLK_KP_0,      kScanInsert},
    {SDLK_DELETE,   kScanDelete},   {SDLK_KP_PERIOD, kScanDelete},
    {SDLK_F1,       0x3B},          {SDLK_F2,        0x3C},
    {SDLK_F3,       0x3D},          {SDLK_F4,        0x3E},
    {SDLK_F5,       0x3F},          {SDLK_F6,        0x40},
    {SDLK_F7,       0x41},          {SDLK_F8,        0x42},
    {SDLK_F9,       0x43},          {SDLK_F10,       0x44},
}};
// clang-format on

bool isKeypad(SDL_Keycode sym) { return sym >= SDLK_KP_1 && sym <= SDLK_KP_PERIOD; }

}  // namespace

KeyDown translateKeyDown(const SDL_Keysym& keysym) {
  SDL_Keycode sym = keysym.sym;
  Uint16 mod = keysym.mod;
  bool enter = sym == SDLK_RETURN || sym == SDLK_KP_ENTER;
  if (enter && (mod & KMOD_ALT)) return {KeyAction::ToggleFullScreen, {}};
  if ((sym == SDLK_PAUSE || sym == SDLK_CANCEL) && (mod & KMOD_CTRL)) return {KeyAction::Break, {}};
  if (enter) return {KeyAction::Keystroke, {13, 0}};
  if (sym == SDLK_ESCAPE) return {KeyAction::Keystroke, {kKeyEsc, 0}};
  if (sym == SDLK_BACKSPACE) return {KeyAction::Keystroke, {8, 0}};
  if (sym == SDLK_TAB) return {KeyAction::Keystroke, {9, 0}};
  // With Num Lock on, the keypad's digits arrive as text.
  if (isKeypad(sym) && (mod & KMOD_NUM)) return {};
  for (const ExtendedRow& row : kExtendedKeys) {
    if (row.sym == sym) return {KeyAction::Keystroke, {0, row.scanCode}};
  }
  // Ctrl with a letter types the control character, which gives no text.
  if ((mod & KMOD_CTRL) && !(mod & KMOD_ALT) && sym >= SDLK_a && sym <= SDLK_z) {
    return {KeyAction::Keystroke, {static_cast<uint8_t>(sym - SDLK_a + 1), 0}};
  }
  return {};
}

std::optional<uint8_t> pcCharacter(uint32_t codePoint) {
  // Control characters come from their keys, not from typed text.
  if (codePoint < 32 || codePoint == 127) return std::nullopt;
  return codePage437Character(codePoint);
}
