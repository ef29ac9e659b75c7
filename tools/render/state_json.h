// The render tool's JSON outputs: the final ProgramState and the event log.
#pragma once

#include <string>
#include <string_view>

#include "render_run.h"
#include "state_record.h"

// The final ProgramState as its JSON record (see stateRecordJson), lastKey
// the key the program read last.
std::string stateJson(const RenderResult& result);

// JSON lines, one per event: {"ms":..,"tone":HZ}, {"ms":..,"silence":true},
// {"ms":..,"key":CODE}, {"ms":..,"exit":CODE}: one event's line, and the
// lines of a run's kept log.
std::string logJsonLine(const LogEvent& event);
std::string logJsonLines(const RenderResult& result);
