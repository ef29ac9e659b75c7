// The window's backend as a hub's screen.
#include "hub_platform.h"

#include <algorithm>
#include <utility>

// Puts the hub between the program and the wrapped backend: waits, idling and progress calls run
// look(), which queues the hub's keys by due time and types those that are due. A pending restart_
// makes closeScreen() keep the screen, which the next openScreen() then reuses once.
bool HubPlatform::openScreen() {
  if (std::exchange(screenHeld_, false)) return true;
  return inner_.openScreen();
}

void HubPlatform::closeScreen() {
  // Holds only while restart_ is set, so takeRestart() has to come after the close.
  if (restart_) {
    screenHeld_ = true;
    return;
  }
  screenHeld_ = false;
  inner_.closeScreen();
}

void HubPlatform::look() {
  const int64_t now = inner_.monotonicMicros();
  auto restart = screen_.pump(now, [&](const std::vector<HubKey>& keys) {
    // With now at 5,000,000, a key with atMs 250 is due at 5,250,000.
    for (const HubKey& key : keys) due_.emplace_back(now + key.atMs * 1000, key);
    // Stable, so keys due at the same moment keep their order of arrival.
    std::stable_sort(due_.begin(), due_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  });
  while (!due_.empty() && due_.front().first <= now) {
    const HubKey& key = due_.front().second;
    if (key.isBreak) {
      pushBreak();
    } else {
      pushKeystroke(key.key);
    }
    due_.pop_front();
  }
  if (restart && !restart_) {
    restart_ = std::move(restart);
    // Otherwise keys still waiting would be typed into the next run.
    due_.clear();
    requestQuit(0);
  }
}

void HubPlatform::sleepUntil(int64_t deadlineMicros) {
  look();
  inner_.sleepUntil(deadlineMicros);
  look();
}

void HubPlatform::idle() {
  look();
  inner_.idle();
}

void HubPlatform::waitForInput() {
  look();
  inner_.waitForInput();
  look();
}

void HubPlatform::showProgress() {
  look();
  inner_.showProgress();
}

void HubPlatform::noteKeyRead(uint8_t code) {
  inner_.noteKeyRead(code);
  screen_.keyRead(code);
}

std::optional<std::vector<std::string>> HubPlatform::takeRestart() {
  return std::exchange(restart_, std::nullopt);
}
