// The program's state as one JSON record: what --state writes and what a screen tells its hub.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "program_state.h"

// One JSON object: the ProgramState fields in their declaration order
// (characters as their codes, enumerations as numbers, texts as strings),
// then "exitCode" (null while the program is still running) and
// "elapsedMs". lastKey is `lastKeyRead` where given (the key the program
// read last), else the variable. Ends with a newline.
std::string stateRecordJson(const ProgramState& state, std::optional<int> exitCode,
                            int64_t elapsedMicros,
                            std::optional<uint8_t> lastKeyRead = std::nullopt);

// Text in code page 437, the program's character set, as a JSON string in
// UTF-8: each character as its Unicode character, a control character as
// \u00XX, so any bytes give valid JSON.
std::string jsonString(std::string_view text);
// A real as a JSON number: the shortest text that reads back as the same
// number (-0 as "-0"); an infinity as 1e999 or -1e999, which readers of
// doubles take as infinity, and NaN, which no number stands for, as null.
std::string jsonNumber(double value);
// Microseconds as milliseconds, with a fraction only when there is one.
std::string jsonMs(int64_t micros);
