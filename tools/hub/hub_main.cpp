// miranox-hub: serves the card's page to every screen and lets REST, WebSocket and OSC change them
// all.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "hub_assets.h"
#include "hub_server.h"
#include "hub_token.h"
#include "option_table.h"

namespace {

// Reads the command line into Options, completes the hub's settings and hands them to runHub,
// whose result is the exit status. The take functions named in kRows store one value each and
// return an empty string, or the text of a usage error. main then checks what no single option
// can: that certificate and key come together, and whether a token is needed. The token is loaded
// or made before the hub runs, so a failure there ends the program first.
constexpr int kExitUsage = 2;

constexpr const char* kHelpBefore =
    "Usage: miranox-hub [OPTION]...\n"
    "Serves the MIRANOX test card's page to every screen that opens it, and\n"
    "changes the screens that join from REST, a WebSocket event stream and OSC.\n"
    "\n";
constexpr const char* kHelpAfter =
    "\n"
    "Screens: open http://ADDRESS:PORT/?screen=NAME in a browser, or start\n"
    "the window or a live render with their hub options (ws://ADDRESS:PORT).\n"
    "Control: /control, and the API under /api/v1/ (see 'man miranox-hub').\n";

// Only hub is passed on to runHub; the other fields steer main and the take functions. allowGiven
// remembers that --osc-allow has been seen.
struct Options {
  HubOptions hub;
  std::optional<std::string> tokenFile;
  bool allowGiven = false;
  bool help = false;
  bool version = false;
};

std::string takeListen(const std::string& value, Options* options) {
  options->hub.address = value;
  return "";
}

// A whole number from `least` to `most` into *value, or the usage error.
std::string takeCount(const char* name, const std::string& text, int64_t least, int64_t most,
                      int64_t* value) {
  // The bounds are tested only after the parse has succeeded, and both ends are allowed: --port
  // takes 0 and 65535, while 65536 gives "bad --port '65536'".
  if (!parseWholeNumber(text, 7, value) || *value < least || *value > most)
    return std::string("bad ") + name + " '" + text + "'";
  return "";
}

std::string takePort(const std::string& value, Options* options) {
  int64_t port = 0;
  std::string error = takeCount("--port", value, 0, 65535, &port);
  // An accepted value fits, since 65535 is the largest number 16 bits hold. A refused one is
  // stored too, but its error text is returned with it.
  options->hub.port = static_cast<unsigned short>(port);
  return error;
}

std::string takeOscPort(const std::string& value, Options* options) {
  int64_t port = 0;
  std::string error = takeCount("--osc-port", value, 0, 65535, &port);
  options->hub.oscPort = static_cast<int>(port);
  return error;
}

std::string takeOscAllow(const std::string& value, Options* options) {
  if (!options->allowGiven) options->hub.oscAllow.clear();
  options->allowGiven = true;
  options->hub.oscAllow.push_back(value);
  return "";
}

std::string takeCert(const std::string& value, Options* options) {
  options->hub.certFile = value;
  return "";
}

std::string takeKey(const std::string& value, Options* options) {
  options->hub.keyFile = value;
  return "";
}

std::string takeMaxScreens(const std::string& value, Options* options) {
  int64_t count = 0;
  std::string error = takeCount("--max-screens", value, 1, 100000, &count);
  // Counts below 1 are refused, so an accepted value cannot be a negative number that the cast
  // turns into a huge size.
  options->hub.maxScreens = static_cast<std::size_t>(count);
  return error;
}

std::string takeMaxConnections(const std::string& value, Options* options) {
  int64_t count = 0;
  std::string error = takeCount("--max-connections", value, 1, 1000000, &count);
  options->hub.maxConnections = static_cast<std::size_t>(count);
  return error;
}

// The hub has no use for plain words, so whatever word arrives here becomes a usage error.
std::string takeWord(const std::string& word, bool, Options*) {
  return "unexpected argument '" + word + "'";
}

// clang-format off
constexpr OptionRow<Options> kRows[] = {
    {"--listen", "ADDRESS", "", "127.0.0.1",
     "listen on ADDRESS (default 127.0.0.1); any\n"
     "address other than the loopback one needs the\n"
     "token",
     takeListen},
    {"--port", "N", "0 takes a free one", "8640",
     "HTTP port (default 8640; 0 takes a free one)",
     takePort},
    {"--osc-port", "N", "0 takes a free one", "none",
     "OSC over UDP on the same address (default:\n"
     "none; 0 takes a free one)",
     takeOscPort},
    {"--osc-allow", "ADDRESS/PREFIX", "", "127.0.0.0/8 and ::1",
     "take OSC from senders in this range (may be\n"
     "given more than once; default 127.0.0.0/8\n"
     "and ::1)",
     takeOscAllow},
    {"--token-file", "FILE", "", "",
     "the token every control request carries, made\n"
     "(mode 0600) when missing; given, it is\n"
     "required also on the loopback address\n"
     "(default for other addresses:\n"
     "~/.config/miranox/hub-token)",
     keepValue<Options, &Options::tokenFile>},
    {"--cert", "FILE", "", "",
     "serve HTTPS and WSS with this PEM certificate\n"
     "chain",
     takeCert},
    {"--key", "FILE", "", "",
     "... and this PEM private key",
     takeKey},
    {"--max-screens", "N", "", "1000",
     "screens held at once (default 1000)",
     takeMaxScreens},
    {"--max-connections", "N", "", "4000",
     "connections open at once (default 4000)",
     takeMaxConnections},
    {"--help", "", "", "",
     "this help",
     setFlag<Options, &Options::help>},
    {"--version", "", "", "",
     "the version",
     setFlag<Options, &Options::version>},
};
// clang-format on
static_assert(rowsAgreeWithHelp<Options>(kRows));

constexpr CommandSyntax<Options> kSyntax{kRows, 24, true, "", takeWord};

int usageError(const std::string& message) {
  std::fprintf(stderr, "miranox-hub: %s\nTry 'miranox-hub --help' for more information.\n",
               message.c_str());
  return kExitUsage;
}

bool isLoopback(const std::string& address) {
  return address == "127.0.0.1" || address == "::1" || address.rfind("127.", 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options parsed;
  if (const std::string error = readCommandLine(kSyntax, argc, argv, &parsed); !error.empty())
    return usageError(error);
  if (parsed.help) {
    std::fputs((std::string(kHelpBefore) + optionHelp(kSyntax) + kHelpAfter).c_str(), stdout);
    return 0;
  }
  if (parsed.version) {
    std::printf("miranox-hub %s\n", MIRANOX_VERSION);
    return 0;
  }
  HubOptions& options = parsed.hub;
  // From here on an empty path and an option not given are treated alike.
  const std::string tokenFile = parsed.tokenFile.value_or("");
  // The two differ only when exactly one file is given; both together or neither is accepted.
  if (options.certFile.empty() != options.keyFile.empty())
    return usageError("--cert and --key go together");

  // A named token file counts even on a loopback address. Without one, another address takes the
  // default path, and a loopback address skips this block, leaving options.token as it was.
  if (!tokenFile.empty() || !isLoopback(options.address)) {
    const std::string path = tokenFile.empty() ? defaultTokenPath() : tokenFile;
    std::string token;
    std::string error;
    bool created = false;
    if (!loadOrCreateToken(path, &token, &created, &error)) {
      std::fprintf(stderr, "miranox-hub: %s\n", error.c_str());
      return kExitUsage;
    }
    // A token just made is shown in full; a start that finds an existing one prints only the path.
    if (created) {
      std::printf("miranox-hub: a new token in %s: %s\n", path.c_str(), token.c_str());
    } else {
      std::printf("miranox-hub: the token is in %s\n", path.c_str());
    }
    options.token = token;
  }
  options.page = std::string(hubPage());
  options.control = std::string(hubControlPage());
  return runHub(options);
}
