// The window program under Xvfb: the picture against the render tool's, keys, closing, exit codes.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "window_fixture.h"

namespace {

using namespace std::chrono_literals;

// The clock switched off: the picture does not depend on the time of day.
const std::vector<std::string> kArgs = {"WINDOW", "TEST~CARD", "-"};

struct ScreenCase {
  int width;
  int height;
  friend std::ostream& operator<<(std::ostream& out, const ScreenCase& c) {
    return out << c.width << "x" << c.height;
  }
};

class WindowPicture : public ::testing::TestWithParam<ScreenCase> {};

// Full-screen, the window shows the render tool's picture at the largest
// whole-number scale, centred on black: 1 with no border at 640x480, 1 with
// borders at 1024x768 and 1366x768, 2 at 1920x1080. The render tool's
// --size of the display gives that picture itself, pixel for pixel.
TEST_P(WindowPicture, FullScreenShowsTheRenderedCardScaledAndCentred) {
  SKIP_WITHOUT_WINDOW_TOOLS();
  const ScreenCase screen = GetParam();
  ScratchDir dir;
  Image card = renderReference(dir, {"--seconds", "1"}, kArgs);
  ASSERT_EQ(card.width, 640);
  const std::string size = std::to_string(screen.width) + "x" + std::to_string(screen.height);
  Image sized = renderReference(dir, {"--seconds", "1", "--size", size}, kArgs);
  EXPECT_EQ(describeDifference(sized, fullScreenView(card, screen.width, screen.height)), "");
  XServer x;
  ASSERT_TRUE(x.start(screen.width, screen.height));
  Program program(MIRANOX_WINDOW_EXE, kArgs,
                  {{"DISPLAY", x.display()}, {"SDL_AUDIODRIVER", "dummy"}}, dir.path("stderr"));
  ASSERT_TRUE(program.started());
  std::string label =
      "fullscreen-" + std::to_string(screen.width) + "x" + std::to_string(screen.height);
  EXPECT_EQ(waitForScreen(x, sized, 8s, label), "");
  ASSERT_TRUE(x.typeKeys("Escape"));
  EXPECT_EQ(program.waitExit(5s), 0) << readFile(dir.path("stderr"));
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowPicture,
                         ::testing::Values(ScreenCase{640, 480}, ScreenCase{1024, 768},
                                           ScreenCase{1366, 768}, ScreenCase{1920, 1080}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

// The window takes UTF-8 captions as the render tool does: the same letters
// drawn, the same '?' for a character without a glyph, named once on stderr.
TEST(WindowPicture, Utf8CaptionsDrawAsTheRenderToolDrawsThem) {
  SKIP_WITHOUT_WINDOW_TOOLS();
  const std::vector<std::string> args = {"ZÜRICH", "Ça~coûte~5~€", "-"};
  ScratchDir dir;
  Image card = renderReference(dir, {"--seconds", "1"}, args);
  XServer x;
  ASSERT_TRUE(x.start(640, 480));
  Program program(MIRANOX_WINDOW_EXE, args,
                  {{"DISPLAY", x.display()}, {"SDL_AUDIODRIVER", "dummy"}}, dir.path("stderr"));
  ASSERT_TRUE(program.started());
  EXPECT_EQ(waitForScreen(x, fullScreenView(card, 640, 480), 8s, "utf8-captions"), "");
  ASSERT_TRUE(x.typeKeys("Escape"));
  EXPECT_EQ(program.waitExit(5s), 0);
  const std::string errors = readFile(dir.path("stderr"));
  EXPECT_NE(errors.find("miranox: warning: '€' (U+20AC) has no glyph; it is drawn as '?'\n"),
            std::string::npos)
      << errors;
}

// Under a window manager full-screen is asked of it, and the picture is the
// same; after Alt+Enter twice (a framed window and back) it is again.
TEST(WindowManager, FullScreenIsAskedOfItWithTheSamePicture) {
  SKIP_WITHOUT_WINDOW_TOOLS();
  if (std::system("command -v openbox >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "openbox is not installed";
  ScratchDir dir;
  Image card = renderReference(dir, {"--seconds", "1"}, kArgs);
  ASSERT_EQ(card.width, 640);
  XServer x;
  ASSERT_TRUE(x.start(1920, 1080));
  ASSERT_TRUE(x.startWindowManager());
  Program program(MIRANOX_WINDOW_EXE, kArgs,
                  {{"DISPLAY", x.display()}, {"SDL_AUDIODRIVER", "dummy"}}, dir.path("stderr"));
  Image full = fullScreenView(card, 1920, 1080);
  EXPECT_EQ(waitForScreen(x, full, 8s, "wm-fullscreen"), "");
  ASSERT_TRUE(x.typeKeys("alt+Return"));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(x.typeKeys("alt+Return"));
  EXPECT_EQ(waitForScreen(x, full, 5s, "wm-fullscreen-again"), "");
  ASSERT_TRUE(x.typeKeys("Escape"));
  EXPECT_EQ(program.waitExit(5s), 0) << readFile(dir.path("stderr"));
}

// A typed key reaches the main loop: `i` loads the inverted preset. An audio
// driver that cannot open leaves the program silent and otherwise the same,
// and quiet: ALSA without a sound card says nothing on standard error.
class WindowKeys : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowKeys, AColourKeyChangesThePaletteAndEscExitsZero) {
  SKIP_WITHOUT_WINDOW_TOOLS();
  ScratchDir dir;
  Image inverted = renderReference(dir, {"--seconds", "1", "--keys", "+0.5 i"}, kArgs);
  ASSERT_EQ(inverted.width, 640);
  XServer x;
  ASSERT_TRUE(x.start(640, 480));
  Program program(MIRANOX_WINDOW_EXE, kArgs,
                  {{"DISPLAY", x.display()}, {"SDL_AUDIODRIVER", GetParam()}}, dir.path("stderr"));
  ASSERT_TRUE(x.typeKeys("i"));
  EXPECT_EQ(waitForScreen(x, inverted, 5s, std::string("keys-") + GetParam()), "");
  ASSERT_TRUE(x.typeKeys("Escape"));
  EXPECT_EQ(program.waitExit(5s), 0) << readFile(dir.path("stderr"));
  EXPECT_EQ(readFile(dir.path("stderr")).find("ALSA lib"), std::string::npos)
      << readFile(dir.path("stderr"));
}

INSTANTIATE_TEST_SUITE_P(AudioDrivers, WindowKeys,
                         ::testing::Values("dummy", "nosuchdriver", "alsa"));

// F1 is an extended key, which opens the help pages; Down is one of their
// own keys and turns to page 2. Both arrive as character 0 and a scan code,
// else the first would be a plain character and the second would close the
// pages. Esc closes them (with the closing animation) and ends the program.
TEST(WindowKeys, FunctionAndArrowKeysArriveAsExtendedKeys) {
  SKIP_WITHOUT_WINDOW_TOOLS();
  ScratchDir dir;
  Image page2 = renderReference(dir, {"--seconds", "5", "--keys", "+0.5 <F1> +2 <Down>"}, kArgs);
  ASSERT_EQ(page2.width, 640);
  XServer x;
  ASSERT_TRUE(x.start(640, 480));
  Program program(MIRANOX_WINDOW_EXE, kArgs,
                  {{"DISPLAY", x.display()}, {"SDL_AUDIODRIVER", "dummy"}}, dir.path("stderr"));
  ASSERT_TRUE(x.typeKeys("F1"));
  ASSERT_TRUE(x.typeKeys("Down"));
  EXPECT_EQ(waitForScreen(x, page2, 8s, "extended-keys"), "");
  ASSERT_TRUE(x.typeKeys("Escape"));
  EXPECT_EQ(program.waitExit(5s), 0) << readFile(dir.path("stderr"));
}

// Alt+Enter switches a window to full-screen and back, and the program never
// sees it: Enter would close the help pages. On 1280x960 a window has scale 1
// (room is kept for the window's frame) and full-screen has scale 2.
TEST(WindowKeys, AltEnterTogglesFullScreenAndDoesNotReachTheProgram) {
  SKIP_WITHOUT_WINDOW_TOOLS();
  ScratchDir dir;
  Image help = renderReference(dir, {"--seconds", "3", "--keys", "+0.5 <F1>"}, kArgs);
  ASSERT_EQ(help.width, 640);
  XServer x;
  ASSERT_TRUE(x.start(1280, 960));
  Program program(
      MIRANOX_WINDOW_EXE, kArgs,
      {{"DISPLAY", x.display()}, {"SDL_AUDIODRIVER", "dummy"}, {"MIRANOX_WINDOWED", "1"}},
      dir.path("stderr"));
  ASSERT_TRUE(x.typeKeys("F1"));
  // Without a window manager there is no frame: a window of scale 1 centred
  // on the black root.
  Image windowed = centredView(help, 1280, 960, 1);
  EXPECT_EQ(waitForScreen(x, windowed, 5s, "windowed"), "");
  ASSERT_TRUE(x.typeKeys("alt+Return"));
  EXPECT_EQ(waitForScreen(x, centredView(help, 1280, 960, 2), 5s, "alt-enter-full"), "");
  ASSERT_TRUE(x.typeKeys("alt+Return"));
  EXPECT_EQ(waitForScreen(x, windowed, 5s, "alt-enter-window"), "");
  ASSERT_TRUE(x.typeKeys("Escape"));
  EXPECT_EQ(program.waitExit(5s), 0) << readFile(dir.path("stderr"));
}

// A window made smaller than the picture (it can be resized) shows the
// middle of the picture, and the program goes on.
TEST(WindowResize, ASmallerWindowShowsTheMiddleOfThePicture) {
  SKIP_WITHOUT_WINDOW_TOOLS();
  ScratchDir dir;
  Image card = renderReference(dir, {"--seconds", "1"}, kArgs);
  ASSERT_EQ(card.width, 640);
  XServer x;
  ASSERT_TRUE(x.start(1024, 768));
  Program program(
      MIRANOX_WINDOW_EXE, kArgs,
      {{"DISPLAY", x.display()}, {"SDL_AUDIODRIVER", "dummy"}, {"MIRANOX_WINDOWED", "1"}},
      dir.path("stderr"));
  ASSERT_EQ(
      x.run(
          "timeout 10 xdotool search --sync --name '^MIRANOX$' windowsize 300 200 >/dev/null 2>&1"),
      0);
  // The window keeps its corner at (192, 144), where a centred 640x480 one
  // starts; its 300x200 pixels show picture columns 170..469, rows 140..339.
  Image expected{1024, 768, std::vector<uint8_t>(1024 * 768 * 3, 0)};
  for (int y = 144; y < 344; ++y) {
    for (int x0 = 192; x0 < 492; ++x0) {
      const uint8_t* from =
          &card.rgb[(static_cast<std::size_t>(y - 144 + 140) * 640 + (x0 - 192 + 170)) * 3];
      std::memcpy(&expected.rgb[(static_cast<std::size_t>(y) * 1024 + x0) * 3], from, 3);
    }
  }
  EXPECT_EQ(waitForScreen(x, expected, 5s, "small-window"), "");
  ASSERT_TRUE(x.typeKeys("Escape"));
  EXPECT_EQ(program.waitExit(5s), 0) << readFile(dir.path("stderr"));
}

// Another client destroying the window (`xdotool windowclose`) ends the
// program as a closed window does, without an X error: with the clock
// running (the card keeps drawing to the window that is gone) and with it off
// (nothing is drawn); under a window manager, whose frame goes too, full-screen
// and in a window.
struct DestroyedCase {
  const char* name;
  const char* clock;  // the program's CLOCK argument
  bool windowManager;
  bool windowed;
  friend std::ostream& operator<<(std::ostream& out, const DestroyedCase& c) {
    return out << c.name;
  }
};

class WindowDestroyed : public ::testing::TestWithParam<DestroyedCase> {};

TEST_P(WindowDestroyed, ByAnotherClientExitsZeroAtOnce) {
  SKIP_WITHOUT_WINDOW_TOOLS();
  const DestroyedCase& c = GetParam();
  if (c.windowManager && std::system("command -v openbox >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "openbox is not installed";
  ScratchDir dir;
  XServer x;
  ASSERT_TRUE(x.start(640, 480));
  if (c.windowManager) {
    ASSERT_TRUE(x.startWindowManager());
  }
  std::map<std::string, std::string> env = {{"DISPLAY", x.display()}, {"SDL_AUDIODRIVER", "dummy"}};
  if (c.windowed) env["MIRANOX_WINDOWED"] = "1";
  Program program(MIRANOX_WINDOW_EXE, {"WINDOW", "TEST~CARD", c.clock}, env, dir.path("stderr"));
  ASSERT_TRUE(x.waitForWindow());
  // Time for the card to draw a clock second or two into the window.
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(x.run("xdotool search --name '^MIRANOX$' windowclose >/dev/null 2>&1"), 0);
  EXPECT_EQ(program.waitExit(2s), 0) << readFile(dir.path("stderr"));
  // Xlib's report of an error (a sanitizer build adds its own lines).
  EXPECT_EQ(readFile(dir.path("stderr")).find("X Error"), std::string::npos)
      << readFile(dir.path("stderr"));
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowDestroyed,
                         ::testing::Values(DestroyedCase{"ClockRunning", "+", false, false},
                                           DestroyedCase{"ClockOff", "-", false, false},
                                           DestroyedCase{"WindowManagerFullScreen", "+", true,
                                                         false},
                                           DestroyedCase{"WindowManagerWindowed", "-", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first SIGTERM or SIGINT asks for the program's own shutdown, which an
// X server that does not answer holds up; a second one ends the program at
// once with the first one's status.
struct SecondSignalCase {
  const char* name;
  int first;
  int second;
  int status;
  friend std::ostream& operator<<(std::ostream& out, const SecondSignalCase& c) {
    return out << c.name;
  }
};

class WindowSecondSignal : public ::testing::TestWithParam<SecondSignalCase> {};

TEST_P(WindowSecondSignal, EndsAtOnceWithTheFirstOnesStatus) {
  SKIP_WITHOUT_WINDOW_TOOLS();
  const SecondSignalCase& c = GetParam();
  ScratchDir dir;
  XServer x;
  ASSERT_TRUE(x.start(640, 480));
  Program program(MIRANOX_WINDOW_EXE, kArgs,
                  {{"DISPLAY", x.display()}, {"SDL_AUDIODRIVER", "dummy"}}, dir.path("stderr"));
  ASSERT_TRUE(x.waitForWindow());
  x.pause();
  program.signal(c.first);
  ASSERT_EQ(program.waitExit(500ms), std::nullopt)
      << "the program ended on the first signal: the paused server did not hold it up";
  program.signal(c.second);
  EXPECT_EQ(program.waitExit(1s), c.status) << readFile(dir.path("stderr"));
}

INSTANTIATE_TEST_SUITE_P(Signals, WindowSecondSignal,
                         ::testing::Values(SecondSignalCase{"TermThenInt", SIGTERM, SIGINT, 143},
                                           SecondSignalCase{"IntThenTerm", SIGINT, SIGTERM, 130},
                                           SecondSignalCase{"TermTwice", SIGTERM, SIGTERM, 143}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowClose, ClosingTheWindowExitsZeroAtOnce) {
  SKIP_WITHOUT_WINDOW_TOOLS();
  ScratchDir dir;
  XServer x;
  ASSERT_TRUE(x.start(640, 480));
  Program program(MIRANOX_WINDOW_EXE, kArgs,
                  {{"DISPLAY", x.display()}, {"SDL_AUDIODRIVER", "dummy"}}, dir.path("stderr"));
  ASSERT_TRUE(x.closeWindow());
  EXPECT_EQ(program.waitExit(2s), 0) << readFile(dir.path("stderr"));
}

}  // namespace
