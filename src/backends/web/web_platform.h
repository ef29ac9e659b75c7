// The web backend: the card on the page's canvas, keys from the page, the speaker through WebAudio.
#pragma once

#include <memory>

#include "platform.h"

std::unique_ptr<Platform> createWebPlatform();
