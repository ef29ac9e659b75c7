// Key scripts: "a b <Esc> +1.5 <F1> <Break>" as scripted keystrokes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "headless/headless_platform.h"

// Parses a key script ("a b <Esc> +1.5 <F1> <Break>") into scripted keys;
// false with a message in *error for a bad token.
bool parseKeyScript(const std::string& script, std::vector<ScriptedKey>* keys, std::string* error);

// Text from the user as a message shows it: control and other bytes outside
// printable ASCII as \xNN (a backslash doubled), never raw to a terminal,
// and cut after 40 bytes with "...".
std::string shownInMessage(std::string_view text);
