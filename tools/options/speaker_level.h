// The speaker's peak level as --level gives it, in dBFS.
#pragma once

#include <string>

constexpr double kMinLevelDbfs = -60.0;
constexpr double kMaxLevelDbfs = 0.0;
// Parses a level in dBFS from kMinLevelDbfs to kMaxLevelDbfs: an optional
// '-', digits, an optional fraction ("-18", "-20.5", "0").
bool parseLevel(const std::string& text, double* dbfs);
