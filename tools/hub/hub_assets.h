// The pages the hub serves, held in the program at build time.
#pragma once

#include <string_view>

// The self-contained card page (miranox.html), or a short page that says it
// was not built when the web build was not there.
std::string_view hubPage();
// The control page (/control).
std::string_view hubControlPage();
