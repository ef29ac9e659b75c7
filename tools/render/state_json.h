// The render tool's JSON outputs: the final ProgramState and the event log.
#pragma once

#include <string>
#include <string_view>

#include "render_run.h"

// One JSON object: the ProgramState fields in their declaration order
// (characters as their codes, enumerations as numbers, texts as strings),
// then "exitCode" (null while the program was still running) and
// "elapsedMs". A number that is not finite is written as the string "inf",
// "-inf" or "nan". Ends with a newline.
std::string stateJson(const RenderResult& result);

// JSON lines, one per event: {"ms":..,"tone":HZ}, {"ms":..,"silence":true},
// {"ms":..,"key":CODE}, {"ms":..,"exit":CODE}: one event's line, and the
// lines of a run's kept log.
std::string logJsonLine(const LogEvent& event);
std::string logJsonLines(const RenderResult& result);

// Text in code page 437, the program's character set, as a JSON string in
// UTF-8: each character as its Unicode character, a control character as
// \u00XX, so any bytes give valid JSON.
std::string jsonString(std::string_view text);
// A real as a JSON number: the shortest text that reads back as the same
// number (-0 as "-0"); an infinity as 1e999 or -1e999, which readers of
// doubles take as infinity, and NaN, which no number stands for, as null.
std::string jsonNumber(double value);
