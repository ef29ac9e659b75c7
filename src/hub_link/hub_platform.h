// A backend as a hub's screen: wraps the window's platform, types the hub's keys, asks for
// restarts.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "hub_screen.h"
#include "platform.h"

// Every call goes to the wrapped backend; on the way, the hub is looked at
// (whenever the program tests for a key, waits, or shows progress), its keys
// are typed when their moment comes on the backend's clock, and a restart
// ends the program (requestQuit) so that main() can run it again with the
// new arguments. The screen a restart closes stays open for the next run:
// reopening it means a new connection to the display, which a bare X server
// (one whose last client has just left resets itself) can refuse.
class HubPlatform : public Platform {
 public:
  HubPlatform(Platform& inner, HubScreen& screen) : inner_(inner), screen_(screen) {}

  bool openScreen() override;
  void closeScreen() override;
  int64_t monotonicMicros() override { return inner_.monotonicMicros(); }
  void sleepUntil(int64_t deadlineMicros) override;
  void idle() override;
  void waitForInput() override;
  LocalDateTime localDateTime() override { return inner_.localDateTime(); }
  void setSpeaker(unsigned divisor, unsigned requestedHz) override {
    inner_.setSpeaker(divisor, requestedHz);
  }
  void showProgress() override;
  void noteKeyRead(uint8_t code) override;

  // The arguments of the restart the hub asked for, once the program has
  // ended for it.
  std::optional<std::vector<std::string>> takeRestart();

 private:
  void look();

  Platform& inner_;
  HubScreen& screen_;
  std::deque<std::pair<int64_t, HubKey>> due_;  // keys and when they are typed
  std::optional<std::vector<std::string>> restart_;
  bool screenHeld_ = false;  // left open by a restart, for the next run
};
