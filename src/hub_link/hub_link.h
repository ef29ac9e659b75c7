// Joins a hub as a screen: a thread of its own holds the WebSocket and rejoins with back-off.
//
// The program's thread never waits on the network: it takes the commands
// that came in (keys, a restart, a picture wanted) when it looks, and hands
// what it has to say to send(), which drops it while the hub is away. The
// messages are the hub's screen protocol (tools/hub/hub_protocol.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform.h"

// A key as the hub sends it: typed atMs after the command arrived.
struct HubKey {
  int64_t atMs = 0;
  Keystroke key;
  bool isBreak = false;
};

struct HubCommand {
  enum class Kind { Keys, Restart, Picture, Ident } kind = Kind::Keys;
  int64_t id = 0;
  bool on = false;                // Ident: the ident beside the card on
  std::vector<HubKey> keys;       // Keys
  std::vector<std::string> args;  // Restart: the program's new arguments (UTF-8)
};

struct HubLinkOptions {
  std::string host;
  std::string port;
  bool secure = false;  // wss://: TLS, the hub's certificate verified
  std::string caFile;   // --hub-ca: trust these certificates instead of the system's
  std::string screen;
  std::string kind;               // "window" or "render"
  std::vector<std::string> args;  // the program's arguments, told at every join
};

// Reads ws://HOST:PORT or wss://HOST:PORT (a path after it is ignored; the
// screen path is the hub's own) into options' host, port and secure; false
// with a message in *error.
bool parseHubUrl(const std::string& url, HubLinkOptions* options, std::string* error);

// Takes "--hub URL", "--hub-ca FILE" and "--screen NAME" out of a command
// line, wherever they stand; false with *error for a value that is missing
// or bad. Without --hub, *options is left without a host.
bool takeHubOptions(std::vector<std::string>* args, HubLinkOptions* options, std::string* error);

// For a hub at wss://: whether the certificates to trust can be read
// (--hub-ca's file, or the system's); false with a message in *error.
bool hubTlsReady(const HubLinkOptions& options, std::string* error);

class HubLink {
 public:
  // wake: called on the link's thread when a command came in, to rouse a
  // program that waits for input (may be empty).
  HubLink(HubLinkOptions options, std::function<void()> wake);
  // Leaves the hub cleanly (a close message) and ends the thread.
  ~HubLink();
  HubLink(const HubLink&) = delete;
  HubLink& operator=(const HubLink&) = delete;

  std::vector<HubCommand> takeCommands();
  // Sends a text message while joined; dropped while the hub is away.
  void send(std::string message);
  // True from the hub's welcome until the connection is lost. A screen that
  // (re)joins sends its state again.
  bool joined() const;
  // How many times the link has joined (a new join: the state is sent again).
  int joins() const;
  // The arguments told at the next join (after a restart).
  void setArgs(std::vector<std::string> args);

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};
