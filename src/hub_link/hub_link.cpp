// The screen's side of the hub's WebSocket, on a thread and an event loop of its own.
#include "hub_link.h"

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <chrono>
#include <deque>
#include <nlohmann/json.hpp>
#include <utility>

#include "hub_clock.h"
#include "machine/machine_clock.h"

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using nlohmann::json;

namespace {

constexpr auto kFirstRetry = std::chrono::milliseconds(250);
constexpr auto kLongestRetry = std::chrono::seconds(8);
constexpr auto kConnectTimeout = std::chrono::seconds(5);
constexpr std::size_t kMaxMessageBytes = 256 * 1024;
constexpr std::size_t kMaxQueuedMessages = 64;
constexpr std::size_t kMaxCommands = 256;
// The hub's time: a burst of samples at every join, then one every few
// seconds (the hub answers only so many); the estimate is made once half the
// burst is in, and told to the hub at most once a second.
constexpr int kBurstSamples = 8;
constexpr int kSamplesBeforeUse = 4;
constexpr auto kBurstSpacing = std::chrono::milliseconds(40);
constexpr auto kSampleSpacing = std::chrono::seconds(2);
// Without an answer for this long the estimate is stale.
constexpr auto kStaleAfter = std::chrono::seconds(10);
constexpr auto kReportSpacing = std::chrono::seconds(1);
constexpr std::size_t kMaxAsked = 16;

bool parseCommand(const std::string& text, HubCommand* command) {
  const json message = json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return false;
  const std::string type = message.value("type", "");
  const json& id = message.value("id", json());
  if (!id.is_number_integer()) return false;
  command->id = id.get<int64_t>();
  if (type == "keys") {
    command->kind = HubCommand::Kind::Keys;
    const json& keys = message.value("keys", json());
    if (!keys.is_array()) return false;
    for (const json& key : keys) {
      if (!key.is_array() || key.size() != 4 || !key[0].is_number_integer() ||
          !key[1].is_number_integer() || !key[2].is_number_integer() || !key[3].is_boolean()) {
        return false;
      }
      HubKey hubKey;
      hubKey.atMs = std::max<int64_t>(0, key[0].get<int64_t>());
      hubKey.key.character = static_cast<uint8_t>(key[1].get<int>());
      hubKey.key.scanCode = static_cast<uint8_t>(key[2].get<int>());
      hubKey.isBreak = key[3].get<bool>();
      command->keys.push_back(hubKey);
    }
    return true;
  }
  if (type == "restart") {
    command->kind = HubCommand::Kind::Restart;
    const json& args = message.value("args", json());
    if (!args.is_array()) return false;
    for (const json& word : args) {
      if (!word.is_string()) return false;
      command->args.push_back(word.get<std::string>());
    }
    return true;
  }
  if (type == "picture") {
    command->kind = HubCommand::Kind::Picture;
    return true;
  }
  if (type == "ident") {
    const json& on = message.value("on", json());
    if (!on.is_boolean()) return false;
    command->kind = HubCommand::Kind::Ident;
    command->on = on.get<bool>();
    return true;
  }
  return false;
}

}  // namespace

bool parseHubUrl(const std::string& url, std::string* host, std::string* port, std::string* error) {
  constexpr std::string_view kScheme = "ws://";
  if (url.compare(0, kScheme.size(), kScheme) != 0) {
    *error = "bad --hub '" + url + "': give ws://HOST:PORT";
    return false;
  }
  std::string rest = url.substr(kScheme.size());
  rest = rest.substr(0, rest.find('/'));
  std::size_t colon = rest.rfind(':');
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string::npos) colon = std::string::npos;
    if (colon != std::string::npos && colon < close) colon = std::string::npos;
  }
  if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size()) {
    *error = "bad --hub '" + url + "': give ws://HOST:PORT";
    return false;
  }
  *host = rest.substr(0, colon);
  if (host->front() == '[') *host = host->substr(1, host->size() - 2);
  *port = rest.substr(colon + 1);
  for (const char c : *port) {
    if (c < '0' || c > '9') {
      *error = "bad --hub '" + url + "': the port is a number";
      return false;
    }
  }
  return true;
}

bool takeHubOptions(std::vector<std::string>* args, HubLinkOptions* options, std::string* error) {
  std::vector<std::string> rest;
  std::string url;
  for (std::size_t i = 0; i < args->size(); ++i) {
    const std::string& word = (*args)[i];
    if (word == "--hub" || word == "--screen") {
      if (i + 1 == args->size()) {
        *error = "option '" + word + "' needs a value";
        return false;
      }
      (word == "--hub" ? url : options->screen) = (*args)[++i];
      continue;
    }
    rest.push_back(word);
  }
  if (!url.empty() && !parseHubUrl(url, &options->host, &options->port, error)) return false;
  if (!options->screen.empty() && url.empty()) {
    *error = "--screen names this screen on a hub: give --hub too";
    return false;
  }
  if (!url.empty() && options->screen.empty()) {
    *error = "--hub needs --screen NAME";
    return false;
  }
  *args = std::move(rest);
  return true;
}

// The connection and its thread. Everything but the queue of commands and
// the arguments lives on the thread.
struct HubLink::Connection {
  HubLinkOptions options;
  std::function<void()> wake;
  net::io_context io;
  tcp::resolver resolver{io};
  std::optional<websocket::stream<beast::tcp_stream>> socket;
  net::steady_timer retry{io};
  std::chrono::milliseconds backOff = kFirstRetry;
  beast::flat_buffer buffer;
  std::deque<std::string> outgoing;
  bool writing = false;
  bool stopping = false;
  std::atomic<bool> isJoined{false};
  std::atomic<int> joinCount{0};
  std::mutex mutex;  // guards commands and options.args
  std::vector<HubCommand> commands;
  std::thread thread;
  // The hub's time: requests not yet answered (their t0), the samples.
  net::steady_timer timeTimer{io};
  std::deque<int64_t> asked;
  HubClockFilter filter;
  int burstLeft = 0;
  int samplesSinceJoin = 0;
  std::chrono::steady_clock::time_point lastSample;
  std::chrono::steady_clock::time_point lastReport;

  void connect() {
    if (stopping) return;
    resolver.async_resolve(options.host, options.port,
                           [this](beast::error_code error, tcp::resolver::results_type found) {
                             if (error) return lost();
                             socket.emplace(io);
                             beast::get_lowest_layer(*socket).expires_after(kConnectTimeout);
                             beast::get_lowest_layer(*socket).async_connect(
                                 found, [this](beast::error_code error, const tcp::endpoint&) {
                                   if (error) return lost();
                                   handshake();
                                 });
                           });
  }

  void handshake() {
    beast::get_lowest_layer(*socket).expires_never();
    socket->set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    socket->read_message_max(kMaxMessageBytes);
    socket->async_handshake(
        options.host + ":" + options.port, "/api/v1/screen", [this](beast::error_code error) {
          if (error) return lost();
          json hello = {{"type", "hello"}, {"screen", options.screen}, {"kind", options.kind}};
          {
            std::lock_guard<std::mutex> lock(mutex);
            hello["args"] = options.args;
          }
          outgoing.clear();
          writing = false;
          queue(hello.dump(-1, ' ', false, json::error_handler_t::replace));
          read();
        });
  }

  void read() {
    socket->async_read(buffer, [this](beast::error_code error, std::size_t) {
      if (error) return lost();
      const std::string text = beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
      take(text);
      read();
    });
  }

  void take(const std::string& text) {
    const json message = json::parse(text, nullptr, false);
    if (!message.is_discarded() && message.is_object() && message.value("type", "") == "welcome") {
      backOff = kFirstRetry;
      isJoined = true;
      ++joinCount;
      startTimeSamples();
      if (wake) wake();
      return;
    }
    if (!message.is_discarded() && message.is_object() && message.value("type", "") == "time") {
      takeTime(message);
      return;
    }
    HubCommand command;
    if (!parseCommand(text, &command)) return;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (commands.size() >= kMaxCommands) return;
      commands.push_back(std::move(command));
    }
    if (wake) wake();
  }

  void queue(std::string text) {
    if (!socket || outgoing.size() >= kMaxQueuedMessages) return;
    outgoing.push_back(std::move(text));
    if (!writing) write();
  }

  void write() {
    writing = true;
    socket->text(true);
    socket->async_write(net::buffer(outgoing.front()),
                        [this](beast::error_code error, std::size_t) {
                          writing = false;
                          if (error) return;
                          if (!outgoing.empty()) outgoing.pop_front();
                          if (!outgoing.empty()) write();
                        });
  }

  // A new hub (or the same one again): samples afresh, a burst first.
  void startTimeSamples() {
    filter = HubClockFilter();
    asked.clear();
    burstLeft = kBurstSamples;
    samplesSinceJoin = 0;
    lastSample = std::chrono::steady_clock::now();
    askTime();
  }

  void askTime() {
    if (!isJoined) return;
    if (std::chrono::steady_clock::now() - lastSample > kStaleAfter) {
      markHubClockStale();
      reportClock(true);
    }
    const int64_t t0 = systemRealtimeMicros();
    if (asked.size() >= kMaxAsked) asked.pop_front();
    asked.push_back(t0);
    queue(json{{"type", "time"}, {"t0", t0}}.dump());
    if (burstLeft > 0) --burstLeft;
    timeTimer.expires_after(burstLeft > 0 ? std::chrono::milliseconds(kBurstSpacing)
                                          : std::chrono::milliseconds(kSampleSpacing));
    timeTimer.async_wait([this](const boost::system::error_code& error) {
      if (!error) askTime();
    });
  }

  // The hub's answer: {"type":"time","t0":...,"t1":...,"t2":...}, for a
  // request this link made.
  void takeTime(const json& message) {
    const int64_t t3 = systemRealtimeMicros();
    const json& t0 = message.value("t0", json());
    const json& t1 = message.value("t1", json());
    const json& t2 = message.value("t2", json());
    if (!t0.is_number_integer() || !t1.is_number_integer() || !t2.is_number_integer()) return;
    const auto found = std::find(asked.begin(), asked.end(), t0.get<int64_t>());
    if (found == asked.end()) return;
    asked.erase(found);
    if (!filter.add({t0.get<int64_t>(), t1.get<int64_t>(), t2.get<int64_t>(), t3})) return;
    lastSample = std::chrono::steady_clock::now();
    if (++samplesSinceJoin < kSamplesBeforeUse) return;
    applyHubClock(filter);
    reportClock(samplesSinceJoin == kSamplesBeforeUse);
  }

  // Tells the hub the estimate: {"type":"clock",...}.
  void reportClock(bool now) {
    const auto time = std::chrono::steady_clock::now();
    if (!now && time - lastReport < kReportSpacing) return;
    lastReport = time;
    const HubClockEstimate clock = currentHubClock();
    queue(json{{"type", "clock"},
               {"synced", clock.synced},
               {"stale", clock.stale},
               {"offsetMs", clock.offsetMs},
               {"rttMs", clock.rttMs},
               {"errorMs", clock.errorMs}}
              .dump());
  }

  // The hub is away: try again later, waiting longer each time.
  void lost() {
    timeTimer.cancel();
    markHubClockStale();
    isJoined = false;
    outgoing.clear();
    writing = false;
    if (socket) {
      beast::error_code ignored;
      beast::get_lowest_layer(*socket).socket().close(ignored);
    }
    if (stopping) return;
    retry.expires_after(backOff);
    backOff = std::min<std::chrono::milliseconds>(backOff * 2, kLongestRetry);
    retry.async_wait([this](const boost::system::error_code& error) {
      if (!error) connect();
    });
  }

  void stop() {
    stopping = true;
    retry.cancel();
    timeTimer.cancel();
    if (socket && isJoined) {
      isJoined = false;
      socket->async_close(websocket::close_code::going_away,
                          [this](beast::error_code) { io.stop(); });
    } else {
      io.stop();
    }
  }
};

HubLink::HubLink(HubLinkOptions options, std::function<void()> wake)
    : connection_(std::make_unique<Connection>()) {
  Connection& c = *connection_;
  c.options = std::move(options);
  c.wake = std::move(wake);
  c.thread = std::thread([&c] {
    auto work = net::make_work_guard(c.io);
    c.connect();
    c.io.run();
  });
}

HubLink::~HubLink() {
  Connection& c = *connection_;
  net::post(c.io, [&c] { c.stop(); });
  // A hub that does not answer the close is not waited for long.
  net::steady_timer deadline(c.io, std::chrono::seconds(1));
  deadline.async_wait([&c](const boost::system::error_code&) { c.io.stop(); });
  c.thread.join();
}

std::vector<HubCommand> HubLink::takeCommands() {
  std::lock_guard<std::mutex> lock(connection_->mutex);
  return std::exchange(connection_->commands, {});
}

void HubLink::send(std::string message) {
  if (!connection_->isJoined) return;
  Connection& c = *connection_;
  net::post(c.io, [&c, message = std::move(message)]() mutable {
    if (c.isJoined) c.queue(std::move(message));
  });
}

bool HubLink::joined() const { return connection_->isJoined; }
int HubLink::joins() const { return connection_->joinCount; }

void HubLink::setArgs(std::vector<std::string> args) {
  std::lock_guard<std::mutex> lock(connection_->mutex);
  connection_->options.args = std::move(args);
}
