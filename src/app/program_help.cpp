// The window program's help and version texts.
#include "program_help.h"

#ifndef MIRANOX_VERSION
// Answers a command line that is exactly one help or version word, and hands every other one back
// to the caller by returning nothing. The texts are string literals joined at compile time, with
// the version and the web directory taken from macros that the build may set beforehand. The
// function picks a text, writes it to the caller's stream and then turns the state of that stream
// into an exit status.
#define MIRANOX_VERSION "unknown"
#endif
#ifndef MIRANOX_WEB_DIR
// A build that sets either macro must give it a quoted string literal, since both are joined to
// the literals beside them. The directory carries no slash at its end because the text after it
// begins with one: the default gives /usr/share/miranox/web/index.html.
#define MIRANOX_WEB_DIR "/usr/share/miranox/web"
#endif

namespace {

// The default captions here repeat kDefaultWords in startup.cpp, and the key letters repeat
// kKeyTable in main_loop.cpp. Nothing ties them together at compile time, so a change there needs
// the same change here.
constexpr const char* kHelp =
    "Usage: miranox [TOP [BOTTOM [CLOCK [FREQ]]]]\n"
    "       miranox --ident [TOP [BOTTOM [CLOCK [FREQ]]]]\n"
    "       miranox --hub ws://HOST:PORT --screen NAME [TOP [BOTTOM [CLOCK [FREQ]]]]\n"
    "       miranox --hub wss://HOST:PORT [--hub-ca FILE] --screen NAME [TOP ...]\n"
    "       miranox --help | --version\n"
    "\n"
    "A full-screen television test card with clock, calendar and test tone.\n"
    "\n"
    "Arguments (split at every blank, as a DOS command tail is; write a blank\n"
    "in a caption as '~'):\n"
    "  TOP      the caption at the top, at most 31 characters (default VGA-TV)\n"
    "  BOTTOM   the caption at the bottom (default NEDERLAND~0)\n"
    "  CLOCK    '-' starts with the clock off; anything else leaves it running\n"
    "  FREQ     the test tone in Hz; it starts at once when between 20 and 20000\n"
    "'--help' and '--version' alone answer here; beside other arguments they\n"
    "are captions.\n"
    "  --hub ws://HOST:PORT --screen NAME  join miranox-hub there as the screen\n"
    "           NAME: the hub types keys into the card and restarts it with new\n"
    "           arguments; a lost hub is joined again while the card runs on.\n"
    "           wss:// joins a hub served over HTTPS, its certificate checked\n"
    "           against the system's certificate authorities, or with\n"
    "  --hub-ca FILE  against those in FILE (PEM: an authority, or the hub's\n"
    "           own self-signed certificate)\n"
    "  --ident  the ident beside the card: the screen's name, its size and scale,\n"
    "           the frame rate, the hub's clock offset, a large time code\n"
    "           HH:MM:SS:FF and the number of the frame shown (also as blocks\n"
    "           miranox-verify reads). Only on a display wider than 4:3 with at\n"
    "           least 144 pixels (times the scale) of black each side; never\n"
    "           over the card; --ident goes with --hub too\n"
    "\n"
    "Keys (lower-case letters: with Caps Lock on the letters do nothing):\n"
    "  c        normal colours\n"
    "  d / l    one step darker / lighter\n"
    "  w        grey rendering          i        inverted colours\n"
    "  r g b    a flat red / green / blue screen until the next key\n"
    "  s        test tone on            n        sound off\n"
    "  t        time signal: a tone every second, 1000 Hz at second 0\n"
    "  - / +    clock off / on\n"
    "  f        frequency panel         v        video speed panel\n"
    "  h        the maker's card\n"
    "  arrows, PgUp, PgDn, Home, End, Ins, Del, F1 to F10: the help pages\n"
    "  Alt+Enter  full-screen / window\n"
    "  Esc      end (also from inside any panel)\n"
    "  Ctrl+Break  end with exit status 255\n"
    "\n"
    "Environment:\n"
    "  MIRANOX_WINDOWED=1   start in a window instead of full-screen\n"
    "  SDL_AUDIODRIVER      the sound driver (pulseaudio, pipewire, alsa, dummy);\n"
    "                       without a working one the card runs silent\n"
    "  SDL_VIDEODRIVER, DISPLAY, WAYLAND_DISPLAY  the display, as for every SDL\n"
    "                       program; without one the card exits with status 1\n"
    "\n"
    "Exit status: 0 after Esc or a closed window, 1 without a display, 255 after\n"
    "Ctrl+Break, 129 / 130 / 143 after SIGHUP / SIGINT / SIGTERM.\n"
    "\n"
    "The same card headless, as PNG, Y4M video and WAV sound: miranox-render.\n"
    "A capture of the card checked: miranox-verify.\n"
    "Every screen in the building from one place: miranox-hub.\n"
    "In a browser: " MIRANOX_WEB_DIR
    "/index.html, or miranox.html there\n"
    "as one file (when the web page was built).\n"
    "Manual pages: man miranox, man miranox-render, man miranox-verify,\n"
    "man miranox-hub.\n";

}  // namespace

std::optional<int> answerHelpOrVersion(const std::vector<std::string>& args, std::FILE* out) {
  // The count is tested before args[0] is read, so an empty command line is never indexed. Two
  // words such as "--help" and "X" also leave here, with nothing printed.
  if (args.size() != 1) return std::nullopt;
  if (args[0] == "--help") {
    std::fputs(kHelp, out);
  } else if (args[0] == "--version") {
    std::fputs("miranox " MIRANOX_VERSION "\n", out);
  } else {
    return std::nullopt;
  }
  // The results of fputs are not looked at above because this line covers them: output may sit in
  // the stream's buffer, so a full disk can show only at the flush, while ferror still reports a
  // write that failed earlier. The error mark stays set until cleared, so a failure on the stream
  // before this call gives 1 too.
  return std::fflush(out) == 0 && !std::ferror(out) ? 0 : 1;
}
