// miranox-hub: serves the card's page to every screen and lets REST, WebSocket and OSC change them
// all.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "hub_assets.h"
#include "hub_server.h"
#include "hub_token.h"

namespace {

constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "Usage: miranox-hub [OPTION]...\n"
    "Serves the MIRANOX test card's page to every screen that opens it, and\n"
    "changes the screens that join from REST, a WebSocket event stream and OSC.\n"
    "\n"
    "  --listen ADDRESS      listen on ADDRESS (default 127.0.0.1); any\n"
    "                        address other than the loopback one needs the\n"
    "                        token\n"
    "  --port N              HTTP port (default 8640; 0 takes a free one)\n"
    "  --osc-port N          OSC over UDP on the same address (default:\n"
    "                        none; 0 takes a free one)\n"
    "  --osc-allow ADDRESS/PREFIX\n"
    "                        take OSC from senders in this range (may be\n"
    "                        given more than once; default 127.0.0.0/8\n"
    "                        and ::1)\n"
    "  --token-file FILE     the token every control request carries, made\n"
    "                        (mode 0600) when missing; given, it is\n"
    "                        required also on the loopback address\n"
    "                        (default for other addresses:\n"
    "                        ~/.config/miranox/hub-token)\n"
    "  --cert FILE           serve HTTPS and WSS with this PEM certificate\n"
    "                        chain\n"
    "  --key FILE            ... and this PEM private key\n"
    "  --max-screens N       screens held at once (default 1000)\n"
    "  --max-connections N   connections open at once (default 4000)\n"
    "  --help                this help\n"
    "  --version             the version\n"
    "\n"
    "Screens: open http://ADDRESS:PORT/?screen=NAME in a browser, or start\n"
    "the window or a live render with their hub options (ws://ADDRESS:PORT).\n"
    "Control: /control, and the API under /api/v1/ (see 'man miranox-hub').\n";

int usageError(const std::string& message) {
  std::fprintf(stderr, "miranox-hub: %s\nTry 'miranox-hub --help' for more information.\n",
               message.c_str());
  return kExitUsage;
}

bool parseCount(const std::string& text, long most, long* value) {
  if (text.empty() || text.size() > 7) return false;
  long n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n > most) return false;
  *value = n;
  return true;
}

bool isLoopback(const std::string& address) {
  return address == "127.0.0.1" || address == "::1" || address.rfind("127.", 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  HubOptions options;
  std::string tokenFile;
  bool allowGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (name == "--version") {
      std::printf("miranox-hub %s\n", MIRANOX_VERSION);
      return 0;
    }
    if (name.rfind("--", 0) != 0) return usageError("unexpected argument '" + name + "'");
    if (i + 1 == argc) return usageError("option '" + name + "' needs a value");
    const std::string value = argv[++i];
    long number = 0;
    if (name == "--listen") {
      options.address = value;
    } else if (name == "--port") {
      if (!parseCount(value, 65535, &number)) return usageError("bad --port '" + value + "'");
      options.port = static_cast<unsigned short>(number);
    } else if (name == "--osc-port") {
      if (!parseCount(value, 65535, &number)) return usageError("bad --osc-port '" + value + "'");
      options.oscPort = static_cast<int>(number);
    } else if (name == "--osc-allow") {
      if (!allowGiven) options.oscAllow.clear();
      allowGiven = true;
      options.oscAllow.push_back(value);
    } else if (name == "--token-file") {
      tokenFile = value;
    } else if (name == "--cert") {
      options.certFile = value;
    } else if (name == "--key") {
      options.keyFile = value;
    } else if (name == "--max-screens") {
      if (!parseCount(value, 100000, &number) || number == 0)
        return usageError("bad --max-screens '" + value + "'");
      options.maxScreens = static_cast<std::size_t>(number);
    } else if (name == "--max-connections") {
      if (!parseCount(value, 1000000, &number) || number == 0)
        return usageError("bad --max-connections '" + value + "'");
      options.maxConnections = static_cast<std::size_t>(number);
    } else {
      return usageError("unknown option '" + name + "'");
    }
  }
  if (options.certFile.empty() != options.keyFile.empty())
    return usageError("--cert and --key go together");

  if (!tokenFile.empty() || !isLoopback(options.address)) {
    const std::string path = tokenFile.empty() ? defaultTokenPath() : tokenFile;
    std::string token;
    std::string error;
    bool created = false;
    if (!loadOrCreateToken(path, &token, &created, &error)) {
      std::fprintf(stderr, "miranox-hub: %s\n", error.c_str());
      return kExitUsage;
    }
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
