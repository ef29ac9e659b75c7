// The hub's messages: parsing what screens send, writing what the hub sends.
#include "hub_protocol.h"

#include <chrono>

#include "gfx/framebuffer.h"
#include "hub_time.h"

namespace {

// Checks JSON text before its values are used, and builds the JSON text the hub sends.
// parseScreenMessage bounds the nesting, parses, then takes a branch by "type" and fills a local
// message, which replaces the caller's only when every check has passed. replaceArguments works on
// a copy in the same way, so a refused request changes nothing but *error. The functions that
// write messages keep no state and only turn their arguments into one line of JSON.
constexpr int kMaxJsonDepth = 8;
constexpr std::size_t kMaxArgumentBytes = 200;
constexpr std::size_t kMaxArguments = 4;

// How deep the brackets nest, outside strings; stops counting past the limit.
bool nestsWithin(std::string_view text, int limit) {
  // This scan runs before the parser, so deep nesting is refused before any value is built. With a
  // limit of 8, eight open brackets pass and the ninth fails. Brackets that do not match are left
  // for the parser to refuse.
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Steps over the escaped character, so that an escaped quote does not end the string and
        // brackets later in it are not counted.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// A number written as 1.0 is a float and is refused. An unsigned value above the int64_t maximum
// turns negative in get, so it is refused as well.
bool isId(const nlohmann::json& value) {
  return value.is_number_integer() && value.get<int64_t>() >= 0;
}

// A word of the program's command line: printable, no blanks, not too long.
bool validArgument(std::string_view word) {
  if (word.empty() || word.size() > kMaxArgumentBytes) return false;
  for (const char c : word) {
    // As unsigned char, UTF-8 bytes from 0x80 up pass; where char is signed they would be negative
    // and be refused along with the blanks.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte == 0x7F) return false;
  }
  return true;
}

}  // namespace

bool parseJsonBounded(std::string_view text, nlohmann::json* value) {
  if (!nestsWithin(text, kMaxJsonDepth)) return false;
  *value = nlohmann::json::parse(text, nullptr, false);
  // The last argument of parse switches exceptions off, so bad text gives a discarded value
  // instead of a throw.
  return !value->is_discarded();
}

bool validScreenName(std::string_view name) {
  if (name.empty() || name.size() > 32 || name == "all") return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

bool parseScreenMessage(std::string_view text, ScreenMessage* message, std::string* error) {
  nlohmann::json json;
  if (!parseJsonBounded(text, &json)) {
    *error = "not a JSON message";
    return false;
  }
  // The order matters: contains is asked before json["type"], because [] would add a null entry
  // for a missing key and throws on a value such as a number.
  if (!json.is_object() || !json.contains("type") || !json["type"].is_string()) {
    *error = "a message is a JSON object with a \"type\"";
    return false;
  }
  const std::string type = json["type"].get<std::string>();
  ScreenMessage out;
  if (type == "hello") {
    out.kind = ScreenMessage::Kind::Hello;
    // A missing field yields the null default, which fails is_string, so a field left out and one
    // of the wrong type get the same error. The other fields read with value work this way; "kind"
    // and "args" have defaults that pass.
    const auto& screen = json.value("screen", nlohmann::json());
    if (!screen.is_string() || !validScreenName(screen.get<std::string>())) {
      *error = "hello: \"screen\" is a name of 1 to 32 letters, digits, '-', '_' or '.'";
      return false;
    }
    out.screen = screen.get<std::string>();
    const auto& kind = json.value("kind", nlohmann::json("page"));
    if (!kind.is_string() || (kind != "page" && kind != "window" && kind != "render")) {
      *error = "hello: \"kind\" is page, window or render";
      return false;
    }
    out.screenKind = kind.get<std::string>();
    const auto& args = json.value("args", nlohmann::json::array());
    if (!args.is_array() || args.size() > kMaxArguments) {
      *error = "hello: \"args\" is a list of at most 4 words";
      return false;
    }
    for (const auto& word : args) {
      // A page leaves a word empty where its address gives none.
      if (!word.is_string() ||
          (!word.get<std::string>().empty() && !validArgument(word.get<std::string>()))) {
        *error = "hello: each of \"args\" is a word of printable characters";
        return false;
      }
      out.args.push_back(word.get<std::string>());
    }
  } else if (type == "state") {
    out.kind = ScreenMessage::Kind::State;
    if (!json.contains("state") || !json["state"].is_object()) {
      *error = "state: \"state\" is an object";
      return false;
    }
    out.state = std::move(json["state"]);
  } else if (type == "key") {
    out.kind = ScreenMessage::Kind::Key;
    const auto& code = json.value("code", nlohmann::json());
    // The range is checked at 64 bits before the value is narrowed to int; narrowed first,
    // 4294967296 would typically become 0 and pass.
    if (!code.is_number_integer() || code.get<int64_t>() < 0 || code.get<int64_t>() > 255) {
      *error = "key: \"code\" is 0 to 255";
      return false;
    }
    out.code = code.get<int>();
  } else if (type == "ack") {
    out.kind = ScreenMessage::Kind::Ack;
    if (!json.contains("id") || !isId(json["id"])) {
      *error = "ack: \"id\" is a whole number";
      return false;
    }
    out.id = json["id"].get<int64_t>();
    if (json.contains("error")) {
      if (!json["error"].is_string()) {
        *error = "ack: \"error\" is a text";
        return false;
      }
      out.error = json["error"].get<std::string>().substr(0, 200);
      // An empty error means the command was done, so a failure sent without a text needs a word
      // of its own.
      if (out.error.empty()) out.error = "failed";
    }
  } else if (type == "picture") {
    out.kind = ScreenMessage::Kind::Picture;
    if (!json.contains("id") || !isId(json["id"])) {
      *error = "picture: \"id\" is a whole number";
      return false;
    }
    out.id = json["id"].get<int64_t>();
    const auto& pixels = json.value("pixels", nlohmann::json());
    // decodeBase64 has to run before the size test, as it fills out.pixels. One byte per pixel
    // makes 307200 bytes, or 409600 characters of base64.
    if (!pixels.is_string() || !decodeBase64(pixels.get<std::string>(), &out.pixels) ||
        out.pixels.size() != kScreenWidth * kScreenHeight) {
      *error = "picture: \"pixels\" is 640 x 480 colour numbers in base64";
      return false;
    }
    // Keeping the low four bits makes each pixel a valid index into the 16 colours: 0x1F becomes
    // 15.
    for (char& c : out.pixels) c = static_cast<char>(c & 15);
    const auto& colours = json.value("colours", nlohmann::json());
    if (!colours.is_array() || colours.size() != 16) {
      *error = "picture: \"colours\" is 16 numbers 0xRRGGBB";
      return false;
    }
    for (std::size_t i = 0; i < 16; ++i) {
      const auto& colour = colours[i];
      if (!colour.is_number_integer() || colour.get<int64_t>() < 0 ||
          colour.get<int64_t>() > 0xFFFFFF) {
        *error = "picture: \"colours\" is 16 numbers 0xRRGGBB";
        return false;
      }
      out.colours[i] = colour.get<uint32_t>();
    }
  } else if (type == "time") {
    out.kind = ScreenMessage::Kind::Time;
    if (!parseTimeRequest(json, &out.t0, error)) return false;
  } else if (type == "clock") {
    out.kind = ScreenMessage::Kind::Clock;
    if (!parseClockReport(json, &out.clock, error)) return false;
  } else {
    *error = "unknown message type '" + type.substr(0, 40) + "'";
    return false;
  }
  *message = std::move(out);
  return true;
}

bool replaceArguments(const nlohmann::json& fields, std::vector<std::string>* args,
                      std::string* error) {
  // A name's index here is its position in the argument list, so the order must match the command
  // line's.
  static const std::array<std::string_view, 4> kNames = {"top", "bottom", "clock", "freq"};
  // What the program takes when a position is not given.
  static const std::array<std::string_view, 3> kFill = {"VGA-TV", "NEDERLAND~0", "+"};
  if (!fields.is_object() || fields.empty()) {
    *error = "give at least one of \"top\", \"bottom\", \"clock\", \"freq\"";
    return false;
  }
  // Changes go to a copy, so a bad field found after a good one leaves *args untouched.
  std::vector<std::string> result = *args;
  for (const auto& [name, value] : fields.items()) {
    std::size_t position = 0;
    while (position < kNames.size() && kNames[position] != name) ++position;
    // The search ran past the last name, so the field is none of the four.
    if (position == kNames.size()) {
      *error = "unknown field '" + name.substr(0, 40) + "': give top, bottom, clock or freq";
      return false;
    }
    if (!value.is_string()) {
      *error = "\"" + name + "\" is a text";
      return false;
    }
    std::string word = value.get<std::string>();
    // Only the two captions have spaces replaced, and this must happen before validArgument, which
    // refuses blanks. A space in clock or freq stays and is an error.
    if (position < 2) {
      for (char& c : word) {
        if (c == ' ') c = '~';
      }
    }
    if (!validArgument(word)) {
      *error = "\"" + name + "\" is 1 to 200 printable characters";
      return false;
    }
    while (result.size() <= position) result.emplace_back();
    result[position] = word;
  }
  // A word left empty before one that is given holds the program's default.
  for (std::size_t i = 0; i < result.size() && i < kFill.size(); ++i) {
    // With an empty list and only clock given as 12:00, the list has grown to two empty words and
    // 12:00, and becomes VGA-TV, NEDERLAND~0, 12:00. freq has no default here because no position
    // follows it.
    if (result[i].empty()) result[i] = kFill[i];
  }
  *args = std::move(result);
  return true;
}

std::string welcomeMessage(std::string_view screen) {
  // The wall clock is read when the message is built, so any wait before sending makes hubMs
  // older.
  const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  return nlohmann::json{{"type", "welcome"}, {"screen", screen}, {"version", 1}, {"hubMs", nowMs}}
      .dump();
}

std::string keysMessage(int64_t id, const std::vector<ScriptedKey>& keys) {
  // Starting from an explicit array writes [] when there are no keys; a default json value would
  // be written as null. Each key becomes an inner array of four values, whose order is the only
  // thing that tells them apart.
  nlohmann::json list = nlohmann::json::array();
  for (const ScriptedKey& key : keys)
    list.push_back({key.atMs, key.key.character, key.key.scanCode, key.isBreak});
  return nlohmann::json{{"type", "keys"}, {"id", id}, {"keys", list}}.dump();
}

// The whole argument list is sent, not just the words that changed; an empty one is written as [].
std::string restartMessage(int64_t id, const std::vector<std::string>& args) {
  return nlohmann::json{{"type", "restart"}, {"id", id}, {"args", args}}.dump();
}

std::string pictureRequest(int64_t id) {
  return nlohmann::json{{"type", "picture"}, {"id", id}}.dump();
}

std::string identMessage(int64_t id, bool on) {
  return nlohmann::json{{"type", "ident"}, {"id", id}, {"on", on}}.dump();
}

std::string errorMessage(std::string_view text) {
  // By default dump throws on broken UTF-8, and an error text can hold some: parseScreenMessage
  // quotes the first 40 bytes of an unknown type, which may end inside a character. The replace
  // handler writes a replacement character instead.
  return nlohmann::json{{"type", "error"}, {"message", text}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}
