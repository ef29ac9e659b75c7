// A program as a hub's screen: its state, key reads and picture told, the hub's keys and restarts
// taken.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hub_link.h"

class HubScreen {
 public:
  // stateRecord(elapsedMicros): the program's state record now.
  HubScreen(HubLink& link, std::function<std::string(int64_t elapsedMicros)> stateRecord);

  // Called often on the program's thread: answers a picture wanted, tells
  // the state when it changed (at most every 200 ms), hands keys to `type`,
  // and returns the arguments of a restart the hub asked for (whose ack the
  // caller sends once it has taken them, with restarted()).
  std::optional<std::vector<std::string>> pump(
      int64_t nowMicros, const std::function<void(const std::vector<HubKey>&)>& type);
  // What the hub's ident switch does on this screen (unset: the screen
  // answers that it has no ident).
  void setIdentSwitch(std::function<void(bool on)> turn) { identSwitch_ = std::move(turn); }
  // Every character the program read, as an event.
  void keyRead(uint8_t code);
  // Answers the restart that pump returned: done, or why not.
  void restarted(const std::string& error = "");

 private:
  HubLink& link_;
  std::function<std::string(int64_t)> stateRecord_;
  std::function<void(bool)> identSwitch_;
  std::string lastState_;
  int lastJoins_ = 0;
  int64_t lastStateMicros_ = 0;
  int64_t startMicros_ = -1;
  int64_t restartId_ = -1;
};

// The picture message for the framebuffer as it stands.
std::string framebufferPictureMessage(int64_t id);
