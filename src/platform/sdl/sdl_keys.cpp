// Turns SDL keyboard events into PC keystrokes, as the BIOS keyboard buffer would hold them.
#include "sdl/sdl_keys.h"

#include <array>

#include "services/keyboard.h"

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

// Code page 437 characters 128..255 as Unicode code points.
// clang-format off
constexpr std::array<uint16_t, 128> kUpperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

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
  if (codePoint >= 32 && codePoint < 127) return static_cast<uint8_t>(codePoint);
  for (std::size_t i = 0; i < kUpperHalf.size(); ++i) {
    if (kUpperHalf[i] == codePoint) return static_cast<uint8_t>(128 + i);
  }
  return std::nullopt;
}
