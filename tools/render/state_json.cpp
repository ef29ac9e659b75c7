// The final ProgramState and the run's events as JSON.
#include "state_json.h"

#include <array>
#include <charconv>
#include <cmath>

#include "text/code_page_437.h"

namespace {

// Virtual times (never negative) are whole milliseconds in practice; a
// fraction is kept when one occurs, so no time is ever misreported.
std::string jsonMs(int64_t micros) {
  std::string text = std::to_string(micros / 1000);
  int rest = static_cast<int>(micros % 1000);
  if (rest != 0) {
    text += '.';
    for (int digit = 100; rest != 0; digit /= 10) {
      text += static_cast<char>('0' + rest / digit);
      rest %= digit;
    }
  }
  return text;
}

class ObjectWriter {
 public:
  ObjectWriter() { text_ = "{"; }
  void field(std::string_view name, std::string_view jsonValue) {
    if (text_.size() > 1) text_ += ',';
    text_ += jsonString(name);
    text_ += ':';
    text_ += jsonValue;
  }
  void field(std::string_view name, long long value) { field(name, std::to_string(value)); }
  std::string finish() { return text_ + "}\n"; }

 private:
  std::string text_;
};

}  // namespace

std::string jsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      appendUtf8(&out, unicodeOfCodePage437(byte));
    }
  }
  out += '"';
  return out;
}

std::string jsonNumber(double value) {
  // JSON has no infinity: 1e999 is a number in its grammar that every
  // reader of doubles (JavaScript, Python, strtod) takes as infinity.
  if (std::isinf(value)) return value > 0 ? "1e999" : "-1e999";
  if (std::isnan(value)) return "null";
  std::array<char, 32> buffer;
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), end);
}

std::string stateJson(const RenderResult& result) {
  const ProgramState& s = result.state;
  ObjectWriter json;
  // The key read last: the variable itself is back at its idle value by the
  // time a pass of the main loop ends, so it is taken from the reads.
  json.field("lastKey", result.lastKeyRead.value_or(s.lastKey));
  json.field("clockMode", static_cast<long long>(s.clockMode));
  json.field("soundMode", static_cast<long long>(s.soundMode));
  json.field("helpPage", s.helpPage);
  json.field("day", s.day);
  json.field("hundredths", s.hundredths);
  json.field("hour", s.hour);
  json.field("paletteIndex", s.paletteIndex);
  json.field("minute", s.minute);
  json.field("month", s.month);
  json.field("weekDayCount", s.weekDayCount);
  json.field("sweepDelay", s.sweepDelay);
  json.field("sweepDirection", s.sweepDirection);
  json.field("fullRedraw", s.fullRedraw);
  json.field("second", s.second);
  json.field("leapYear", s.leapYear);
  json.field("dayOfWeek", s.dayOfWeek);
  json.field("weekNumber", s.weekNumber);
  json.field("year", s.year);
  json.field("frequencyStep", jsonNumber(s.frequencyStep));
  json.field("toneFrequency", jsonNumber(s.toneFrequency));
  json.field("topText", jsonString(s.topText));
  json.field("bottomText", jsonString(s.bottomText));
  json.field("exitCode", result.exitCode ? std::to_string(*result.exitCode) : "null");
  json.field("elapsedMs", jsonMs(result.elapsedMicros));
  return json.finish();
}

std::string logJsonLine(const LogEvent& event) {
  std::string out = "{\"ms\":";
  out += jsonMs(event.atMicros);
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
