// The hub: screens join it over a WebSocket, and REST, an event stream and OSC control them.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct HubOptions {
  std::string address = "127.0.0.1";
  unsigned short port = 8640;  // 0: any free port (printed at start)
  // Every control request carries this token when it is set.
  std::optional<std::string> token;
  std::string page;     // the self-contained page served at /
  std::string control;  // the control page served at /control
  std::size_t maxScreens = 1000;
  std::size_t maxConnections = 4000;
  // HTTPS and WSS instead of HTTP and WS, from PEM files.
  std::string certFile;
  std::string keyFile;
  // OSC over UDP on the same address: -1 for none, 0 for any free port.
  int oscPort = -1;
  // Senders OSC takes commands from: address/prefix ranges ("10.0.0.0/8").
  std::vector<std::string> oscAllow = {"127.0.0.0/8", "::1/128"};
};

// Runs the hub until SIGINT or SIGTERM; prints where it listens on standard
// output. Returns the exit status (2 when it cannot start).
int runHub(const HubOptions& options);
