// The program's state as one JSON record.
#include "state_record.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "text/code_page_437.h"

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

namespace {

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
#ifdef __EMSCRIPTEN__
  // The page's C++ library has no to_chars for reals: the fewest digits
  // that read back as the same number.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(buffer.data(), buffer.size(), "%.*g", digits, value);
    if (std::strtod(buffer.data(), nullptr) == value) break;
  }
  return std::string(buffer.data());
#else
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), end);
#endif
}

std::string stateRecordJson(const ProgramState& s, std::optional<int> exitCode,
                            int64_t elapsedMicros, std::optional<uint8_t> lastKeyRead) {
  ObjectWriter json;
  // The key read last: the variable itself is back at its idle value by the
  // time a pass of the main loop ends, so a caller that saw the reads says.
  json.field("lastKey", lastKeyRead.value_or(s.lastKey));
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
  json.field("exitCode", exitCode ? std::to_string(*exitCode) : "null");
  json.field("elapsedMs", jsonMs(elapsedMicros));
  return json.finish();
}
