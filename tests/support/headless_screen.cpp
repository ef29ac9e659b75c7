// A headless backend installed for one test.
#include "support/headless_screen.h"

#include <utility>

#include "gfx/graphics.h"
#include "services/program_end.h"
#include "services/reset_services.h"

// Puts a headless platform in place for the life of one object, and builds the local times it can
// start from. The platform is installed before graphics and services are reset, and initgraph
// comes last, so the screen opens on the fresh state.
LocalDateTime localTime(int year, int month, int day, int hour, int minute, int second,
                        int hundredths) {
  LocalDateTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.hundredths = hundredths;
  return addMicros(t, 0);
}

HeadlessScreen::HeadlessScreen(LocalDateTime start, std::vector<ScriptedKey> keys,
                               int64_t stopAfterMs, OpenScreen open)
    : headless_(start, std::move(keys), stopAfterMs) {
  // The installed pointer refers to a member, so the destructor has to withdraw it.
  installPlatform(&headless_);
  resetGraphics();
  resetServices();
  if (open == OpenScreen::Yes) {
    int driver = 0;
    int mode = 1;
    initgraph(&driver, &mode, "");
  }
}

HeadlessScreen::~HeadlessScreen() { installPlatform(nullptr); }
