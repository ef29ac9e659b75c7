// The render tool's JSON outputs: the final ProgramState and the event log.
#pragma once

#include <string>
#include <string_view>

#include "render_run.h"
#include "state_record.h"

// The final ProgramState as its JSON record (see stateRecordJson).
std::string stateJson(const RenderResult& result);

// JSON lines, one per event: {"ms":..,"tone":HZ}, {"ms":..,"silence":true},
// {"ms":..,"key":CODE}, {"ms":..,"exit":CODE}.
std::string logJsonLines(const RenderResult& result);
