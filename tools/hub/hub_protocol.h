// What screens say to the hub and what the hub says to them: JSON text messages, parsed and
// checked.
//
// A screen opens a WebSocket to /api/v1/screen and speaks first:
//   {"type":"hello","screen":NAME,"kind":"page"|"window"|"render","args":[...]}
// then, as things happen, {"type":"state","state":{...the state record...}},
// {"type":"key","code":N} for every key the program read,
// {"type":"ack","id":N} (with "error":TEXT when it could not do it) and
// {"type":"picture","id":N,"pixels":BASE64,"colours":[16 x 0xRRGGBB]}.
// The hub sends {"type":"welcome",...}, {"type":"keys","id":N,"keys":[[atMs,
// character,scanCode,isBreak],...]}, {"type":"restart","id":N,"args":[...]},
// {"type":"picture","id":N}, {"type":"ident","id":N,"on":BOOL} (the ident
// beside the card on or off) and {"type":"error","message":TEXT}. Every
// message has a "type"; the time exchange ("time", "clock") is told in
// hub_time.h.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base64.h"
#include "headless/headless_platform.h"

// The longest text message a screen may send (a picture is about 400 KB).
constexpr std::size_t kMaxScreenMessageBytes = 1024 * 1024;
// The longest message or request body a control client may send.
constexpr std::size_t kMaxControlMessageBytes = 64 * 1024;

struct ScreenMessage {
  enum class Kind { Hello, State, Key, Ack, Picture, Time, Clock } kind = Kind::Hello;
  std::string screen;  // Hello
  std::string screenKind;
  std::vector<std::string> args;
  nlohmann::json state;  // State: an object
  int code = 0;          // Key: 0..255
  int64_t id = 0;        // Ack, Picture
  std::string error;     // Ack: empty when done
  std::string pixels;    // Picture: 640 x 480 colour numbers 0..15
  std::array<uint32_t, 16> colours{};
  int64_t t0 = 0;        // Time: the screen's clock (hub_time.h)
  nlohmann::json clock;  // Clock: the screen's report, checked
};

// Parses one message from a screen; false with a message in *error that
// says what is wrong, for any bytes at all.
bool parseScreenMessage(std::string_view text, ScreenMessage* message, std::string* error);

// JSON text, parsed; false for text that is not JSON or nests deeper than a
// few levels (no message of the hub's needs more).
bool parseJsonBounded(std::string_view text, nlohmann::json* value);

// A screen's name: 1 to 32 letters, digits, '-', '_' or '.' ("all" is kept
// for every screen).
bool validScreenName(std::string_view name);

// The program's arguments with some of them replaced: fields holds "top",
// "bottom", "clock" or "freq" (the four positions of the command line).
// A caption's spaces become '~', as the program reads them. A position left
// out (or left empty, as a page's address may) before one that is given
// takes the program's own default. False with
// *error for an unknown field or a value that is not a short line of text.
bool replaceArguments(const nlohmann::json& fields, std::vector<std::string>* args,
                      std::string* error);

// The hub's messages to screens.
std::string welcomeMessage(std::string_view screen);
std::string keysMessage(int64_t id, const std::vector<ScriptedKey>& keys);
std::string restartMessage(int64_t id, const std::vector<std::string>& args);
std::string pictureRequest(int64_t id);
std::string identMessage(int64_t id, bool on);
std::string errorMessage(std::string_view text);
