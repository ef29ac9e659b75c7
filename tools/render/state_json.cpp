// The final ProgramState and the run's events as JSON.
#include "state_json.h"

// Builds the JSON text of a run's results: the state record is delegated to stateRecordJson(),
// while the log is joined from one line per event, in the order the run kept them.
std::string stateJson(const RenderResult& result) {
  return stateRecordJson(result.state, result.exitCode, result.elapsedMicros, result.lastKeyRead);
}

std::string logJsonLine(const LogEvent& event) {
  std::string out = "{\"ms\":";
  out += jsonMs(event.atMicros);
  // Each case supplies its own leading comma, as "ms" is already written; Silence ignores
  // event.value.
  switch (event.kind) {
    case LogEvent::Kind::Tone:
      out += ",\"tone\":" + std::to_string(event.value);
      break;
    case LogEvent::Kind::Silence:
      out += ",\"silence\":true";
      break;
    case LogEvent::Kind::Key:
      out += ",\"key\":" + std::to_string(event.value);
      break;
    case LogEvent::Kind::Exit:
      out += ",\"exit\":" + std::to_string(event.value);
      break;
  }
  out += "}\n";
  return out;
}

std::string logJsonLines(const RenderResult& result) {
  std::string out;
  for (const LogEvent& event : result.log) out += logJsonLine(event);
  return out;
}
