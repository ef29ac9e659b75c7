// A program as a hub's screen, on the program's own thread.
#include "hub_screen.h"

#include <nlohmann/json.hpp>

#include "base64.h"
#include "gfx/framebuffer.h"

using nlohmann::json;

namespace {

// Turns the hub's commands into actions on the program's thread and builds the JSON that goes
// back. pump() drains the link's commands first, answering each at once except an accepted
// restart, then sends the state if it is due. That restart's id stays in restartId_ until
// restarted() acknowledges it.
constexpr int64_t kStateEveryMicros = 200'000;

std::string ackMessage(int64_t id, const std::string& error) {
  json ack = {{"type", "ack"}, {"id", id}};
  if (!error.empty()) ack["error"] = error;
  return ack.dump();
}

}  // namespace

std::string framebufferPictureMessage(int64_t id) {
  const Framebuffer& screen = framebuffer();
  json colours = json::array();
  for (int c = 0; c < 16; ++c) {
    const Rgb6 entry = screen.entries[kColourEntry[c]];
    // Packs one colour into a single number, red highest: levels 255, 128 and 0 give 0xFF8000,
    // sent as 16744448.
    colours.push_back(level8(entry.r) << 16 | level8(entry.g) << 8 | level8(entry.b));
  }
  return json{
      {"type", "picture"},
      {"id", id},
      {"pixels", encodeBase64(std::string_view(reinterpret_cast<const char*>(screen.pixels.data()),
                                               screen.pixels.size()))},
      {"colours", colours}}
      .dump();
}

HubScreen::HubScreen(HubLink& link, std::function<std::string(int64_t)> stateRecord)
    : link_(link), stateRecord_(std::move(stateRecord)) {}

std::optional<std::vector<std::string>> HubScreen::pump(
    int64_t nowMicros, const std::function<void(const std::vector<HubKey>&)>& type) {
  // A negative start means no pump yet, so the elapsed time counts from the first call.
  if (startMicros_ < 0) startMicros_ = nowMicros;
  std::optional<std::vector<std::string>> restart;
  for (HubCommand& command : link_.takeCommands()) {
    switch (command.kind) {
      case HubCommand::Kind::Keys:
        type(command.keys);
        link_.send(ackMessage(command.id, ""));
        break;
      case HubCommand::Kind::Picture:
        link_.send(framebufferPictureMessage(command.id));
        break;
      case HubCommand::Kind::Ident:
        if (identSwitch_) identSwitch_(command.on);
        link_.send(ackMessage(command.id, identSwitch_ ? "" : "this screen draws no ident"));
        break;
      case HubCommand::Kind::Restart:
        // Of several restarts in one batch the first wins; the others are refused at once.
        if (restart) {
          link_.send(ackMessage(command.id, "a restart is already under way"));
          break;
        }
        restartId_ = command.id;
        restart = std::move(command.args);
        break;
    }
  }
  // The state when it changed, and at every join.
  const bool rejoined = link_.joins() != lastJoins_;
  if (link_.joined() && (rejoined || nowMicros - lastStateMicros_ >= kStateEveryMicros)) {
    // Compared with the elapsed time fixed at 0, so that the passing of time alone is not taken
    // for a change; the record sent carries the real time.
    const std::string record = stateRecord_(0);
    if (rejoined || record != lastState_) {
      lastJoins_ = link_.joins();
      lastState_ = record;
      // Moves only on a send: after one at 1,000,000, a change at 1,050,000 waits for the first
      // pump from 1,200,000 on, while a change after a longer quiet goes out at the next pump.
      lastStateMicros_ = nowMicros;
      link_.send("{\"type\":\"state\",\"state\":" + stateRecord_(nowMicros - startMicros_) + "}");
    }
  }
  return restart;
}

void HubScreen::keyRead(uint8_t code) {
  link_.send("{\"type\":\"key\",\"code\":" + std::to_string(code) + "}");
}

void HubScreen::restarted(const std::string& error) {
  // Without a restart waiting for its answer this does nothing, so a second call sends no second
  // ack.
  if (restartId_ < 0) return;
  link_.send(ackMessage(restartId_, error));
  restartId_ = -1;
}
