// Navigation key names turned into key script tokens, then into keystrokes.
#include "navigation_keys.h"

#include <array>
#include <string_view>
#include <vector>

#include "key_script.h"

namespace {

// Maps a key name from a navigation event to one keystroke. The name becomes a script token,
// directly, by wrapping or through the table; one-character tokens are turned into a keystroke
// here, longer ones go through the key script parser.
struct KeyName {
  std::string_view navigation;
  std::string_view script;
};

// clang-format off
constexpr std::array<KeyName, 24> kKeyNames = {{
    {"space",     "<Space>"},  {"Return",    "<Enter>"},  {"KP_Enter",  "<Enter>"},
    {"Escape",    "<Esc>"},    {"Tab",       "<Tab>"},    {"BackSpace", "<Backspace>"},
    {"Up",        "<Up>"},     {"Down",      "<Down>"},   {"Left",      "<Left>"},
    {"Right",     "<Right>"},  {"Page_Up",   "<PgUp>"},   {"Prior",     "<PgUp>"},
    {"Page_Down", "<PgDn>"},   {"Next",      "<PgDn>"},   {"Home",      "<Home>"},
    {"End",       "<End>"},    {"Insert",    "<Ins>"},    {"Delete",    "<Del>"},
    {"plus",      "+"},        {"minus",     "-"},        {"less",      "<"},
    {"greater",   ">"},        {"KP_Add",    "+"},        {"KP_Subtract", "-"},
}};
// clang-format on

}  // namespace

std::optional<ScriptedKey> keyFromNavigationName(const std::string& name) {
  std::string token;
  if (name.size() == 1) {
    token = name;
  } else if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
    // Any short name starting with F is wrapped, so "F5" gives "<F5>"; whether such a key exists
    // is left to the parser.
    token = "<" + name + ">";
  } else {
    for (const KeyName& key : kKeyNames) {
      if (key.navigation == name) token = key.script;
    }
  }
  if (token.empty()) return std::nullopt;
  // A lone '+' or '<' is a keystroke, not a wait or a name.
  if (token.size() == 1) {
    const auto c = static_cast<unsigned char>(token[0]);
    // Printable ASCII without the space: "less" becomes '<', code 60, and passes.
    if (c < 33 || c > 126) return std::nullopt;
    return ScriptedKey{0, Keystroke{c, 0}, false};
  }
  std::vector<ScriptedKey> keys;
  std::string error;
  // A token must yield exactly one key; the parser's error text is dropped, as unknown keys are
  // simply ignored.
  if (!parseKeyScript(token, &keys, &error) || keys.size() != 1) return std::nullopt;
  return keys[0];
}
