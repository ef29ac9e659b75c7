// The hub's access token: kept in a file only its owner can read, compared in constant time.
#pragma once

#include <string>
#include <string_view>

// Reads the token from `path`, or makes a new random one and writes it there
// with mode 0600 (its folder made 0700 when missing). *created tells which.
// False with *error when the file cannot be read or written, or is open to
// other users.
bool loadOrCreateToken(const std::string& path, std::string* token, bool* created,
                       std::string* error);
// Where the token lives by default: $XDG_CONFIG_HOME/miranox/hub-token, else
// ~/.config/miranox/hub-token.
std::string defaultTokenPath();
// Whether `given` is the token, in time that does not depend on where they differ.
bool tokenMatches(std::string_view given, std::string_view token);
