// Key scripts: "a b <Esc> +1.5 <F1> <Break>" as scripted keystrokes.
#pragma once

#include <string>
#include <vector>

#include "headless/headless_platform.h"

// Parses a key script ("a b <Esc> +1.5 <F1> <Break>") into scripted keys;
// false with a message in *error for a bad token.
bool parseKeyScript(const std::string& script, std::vector<ScriptedKey>* keys, std::string* error);
