// The installed platform: the one backend the services talk to.
#include "platform.h"

namespace {

Platform* installedPlatform = nullptr;

}  // namespace

void installPlatform(Platform* platform) { installedPlatform = platform; }
bool platformInstalled() { return installedPlatform != nullptr; }
Platform& platform() { return *installedPlatform; }
