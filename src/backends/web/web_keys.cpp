// Turns the page's keyboard events into PC keystrokes, as the window backend does.
#include "web/web_keys.h"

#include <array>

#include "services/keyboard.h"
#include "text/code_page_437.h"

namespace {

struct NamedKey {
  std::string_view name;
  Keystroke key;
};

// Keys named by the browser and what the PC keyboard buffer holds for them.
// The keypad's keys without Num Lock arrive with the names of the cursor
// keys printed on them.
// clang-format off
constexpr std::array<NamedKey, 24> kNamedKeys = {{
    {"Enter",     {13, 0}},         {"Escape",   {kKeyEsc, 0}},
    {"Backspace", {8, 0}},          {"Tab",      {9, 0}},
    {"ArrowUp",   {0, kScanUp}},    {"ArrowDown",  {0, kScanDown}},
    {"ArrowLeft", {0, kScanLeft}},  {"ArrowRight", {0, kScanRight}},
    {"PageUp",    {0, kScanPageUp}}, {"PageDown",  {0, kScanPageDown}},
    {"Home",      {0, kScanHome}},  {"End",      {0, kScanEnd}},
    {"Insert",    {0, kScanInsert}}, {"Delete",  {0, kScanDelete}},
    {"F1", {0, 0x3B}}, {"F2", {0, 0x3C}}, {"F3", {0, 0x3D}}, {"F4", {0, 0x3E}},
    {"F5", {0, 0x3F}}, {"F6", {0, 0x40}}, {"F7", {0, 0x41}}, {"F8", {0, 0x42}},
    {"F9", {0, 0x43}}, {"F10", {0, 0x44}},
}};
// clang-format on

// The one code point of a UTF-8 text, or nothing when it holds more or less.
bool singleCodePoint(std::string_view text, uint32_t* codePoint) {
  if (text.empty()) return false;
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (text.size() != length) return false;
  uint32_t value = length == 1 ? lead : lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return false;
    value = (value << 6) | (next & 0x3F);
  }
  *codePoint = value;
  return true;
}

}  // namespace

WebKeyDown translateWebKey(std::string_view key, bool ctrl, bool alt) {
  if (key == "Enter" && alt) return {WebKeyAction::ToggleFullScreen, {}};
  // Ctrl+Pause reports itself as "Cancel" on some systems.
  if ((key == "Pause" || key == "Cancel") && ctrl) return {WebKeyAction::Break, {}};
  for (const NamedKey& named : kNamedKeys) {
    if (named.name == key) return {WebKeyAction::Keystroke, named.key};
  }
  uint32_t codePoint = 0;
  if (!singleCodePoint(key, &codePoint)) return {};
  // Ctrl with a letter types the control character. Ctrl with Alt is AltGr
  // on some layouts, which types the character shown.
  if (ctrl && !alt) {
    if (codePoint >= 'a' && codePoint <= 'z')
      return {WebKeyAction::Keystroke, {static_cast<uint8_t>(codePoint - 'a' + 1), 0}};
    if (codePoint >= 'A' && codePoint <= 'Z')
      return {WebKeyAction::Keystroke, {static_cast<uint8_t>(codePoint - 'A' + 1), 0}};
    return {};
  }
  if (alt && !ctrl) return {};  // Alt with a key is the browser's
  // Control characters come from their keys, not from typed text.
  if (codePoint < 32 || codePoint == 127) return {};
  if (auto c = codePage437Character(codePoint)) return {WebKeyAction::Keystroke, {*c, 0}};
  return {};
}
