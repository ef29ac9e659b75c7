// The screen's side of the hub's WebSocket, on a thread and an event loop of its own.
#include "hub_link.h"

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <deque>
#include <nlohmann/json.hpp>
#include <utility>

#include "hub_clock.h"
#include "hub_tls.h"
#include "machine/machine_clock.h"

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using nlohmann::json;

namespace {

// Keeps one WebSocket to the hub alive from a thread running an event loop, where each step starts
// the next from its completion handler: resolve, connect, TLS if wanted, WebSocket handshake,
// hello, then read after read. The hub's welcome makes the link joined and starts the time
// samples; other messages become clock samples or commands waiting for takeCommands. A failed
// connect, handshake or read goes to lost, which plans the next connect. Other threads reach this
// state only through posted work, the mutex or the atomics.
constexpr auto kFirstRetry = std::chrono::milliseconds(250);
// The waits double from the first retry up to this: 250 ms, 500 ms, 1 s, 2 s, 4 s, then 8 s each
// time.
constexpr auto kLongestRetry = std::chrono::seconds(8);
constexpr auto kConnectTimeout = std::chrono::seconds(5);
// A longer incoming message makes the read fail, and so costs the connection.
constexpr std::size_t kMaxMessageBytes = 256 * 1024;
// Counts the message being written too; when full, the new message is dropped and the older ones
// stay.
constexpr std::size_t kMaxQueuedMessages = 64;
constexpr std::size_t kMaxCommands = 256;
// The hub's time: a burst of samples at every join, then one every few
// seconds (the hub answers only so many); the estimate is made once half the
// burst is in, and told to the hub at most once a second.
constexpr int kBurstSamples = 8;
// Samples the filter refuses do not count towards this.
constexpr int kSamplesBeforeUse = 4;
constexpr auto kBurstSpacing = std::chrono::milliseconds(40);
constexpr auto kSampleSpacing = std::chrono::seconds(2);
// Without an answer for this long the estimate is stale.
constexpr auto kStaleAfter = std::chrono::seconds(10);
constexpr auto kReportSpacing = std::chrono::seconds(1);
// Beyond this the oldest request is forgotten, and an answer to it is then ignored.
constexpr std::size_t kMaxAsked = 16;

// Reads one command, which needs an integer id whatever its type. On false the command may already
// be partly filled, so it must be thrown away.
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
    // Each key is an array of four: time in ms, character, scan code, break flag. One malformed
    // key refuses the whole command, so a key sequence is never played with gaps.
    for (const json& key : keys) {
      if (!key.is_array() || key.size() != 4 || !key[0].is_number_integer() ||
          !key[1].is_number_integer() || !key[2].is_number_integer() || !key[3].is_boolean()) {
        return false;
      }
      HubKey hubKey;
      // A negative time becomes 0; the character and scan code below keep only their low 8 bits,
      // so 300 would become 44.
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

bool parseHubUrl(const std::string& url, HubLinkOptions* options, std::string* error) {
  const std::string wanted = "bad --hub '" + url + "': give ws://HOST:PORT or wss://HOST:PORT";
  std::string rest;
  for (const std::string_view scheme : {"ws://", "wss://"}) {
    if (url.compare(0, scheme.size(), scheme) == 0) {
      options->secure = scheme == "wss://";
      rest = url.substr(scheme.size());
    }
  }
  rest = rest.substr(0, rest.find('/'));
  // The last colon, because an IPv6 host in brackets has colons of its own.
  std::size_t colon = rest.rfind(':');
  // With brackets, only a colon after the closing one separates the port; one inside belongs to
  // the host.
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string::npos) colon = std::string::npos;
    if (colon != std::string::npos && colon < close) colon = std::string::npos;
  }
  if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size()) {
    *error = wanted;
    return false;
  }
  std::string& host = options->host;
  host = rest.substr(0, colon);
  if (host.front() == '[') host = host.substr(1, host.size() - 2);
  options->port = rest.substr(colon + 1);
  for (const char c : options->port) {
    if (c < '0' || c > '9') {
      *error = "bad --hub '" + url + "': the port is a number";
      return false;
    }
  }
  return true;
}

// Takes the hub's options and their values out of args and leaves the other words in their order.
// Given twice, an option keeps its last value. On an error args is unchanged, though options may
// not be.
bool takeHubOptions(std::vector<std::string>* args, HubLinkOptions* options, std::string* error) {
  std::vector<std::string> rest;
  std::string url;
  for (std::size_t i = 0; i < args->size(); ++i) {
    const std::string& word = (*args)[i];
    if (word == "--hub" || word == "--hub-ca" || word == "--screen") {
      if (i + 1 == args->size()) {
        *error = "option '" + word + "' needs a value";
        return false;
      }
      (word == "--hub"      ? url
       : word == "--hub-ca" ? options->caFile
                            : options->screen) = (*args)[++i];
      continue;
    }
    rest.push_back(word);
  }
  // Comes after the loop, so the options may stand in any order, and before the --hub-ca test,
  // which needs the secure flag set here.
  if (!url.empty() && !parseHubUrl(url, options, error)) return false;
  if (!options->caFile.empty() && !options->secure) {
    *error = "--hub-ca is for a hub at wss://";
    return false;
  }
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

// Builds a TLS context only to see whether it can be made, then drops it, so that a bad
// certificate file is reported before a link starts.
bool hubTlsReady(const HubLinkOptions& options, std::string* error) {
  if (!options.secure) return true;
  ssl::context context(ssl::context::tls_client);
  return makeHubTlsContext(&context, options.caFile, error);
}

// The connection and its thread. Everything but the queue of commands and
// the arguments lives on the thread.
struct HubLink::Connection {
  using PlainSocket = websocket::stream<beast::tcp_stream>;
  using TlsSocket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

  HubLinkOptions options;
  std::function<void()> wake;
  net::io_context io;
  tcp::resolver resolver{io};
  // Filled once by the constructor and used for every later connection; whether it is filled
  // decides which socket connect makes.
  std::optional<ssl::context> tls;  // for a hub at wss://
  // At most one of plain and secure is filled: connect empties both before it makes one.
  std::optional<PlainSocket> plain;
  std::optional<TlsSocket> secure;
  net::steady_timer retry{io};
  std::chrono::milliseconds backOff = kFirstRetry;
  std::string lastFailure;  // told once, not at every try
  beast::flat_buffer buffer;
  // The front message stays here while it is being written, since async_write reads its bytes in
  // place. Adding to the back of a deque does not move it.
  std::deque<std::string> outgoing;
  // A WebSocket stream allows one write at a time; queue starts one only when this is false.
  bool writing = false;
  bool stopping = false;
  // True from the hub's welcome, not from the handshake, until the connection is lost or stopped.
  // Atomic because send and joined read it from other threads.
  std::atomic<bool> isJoined{false};
  // Rises at every welcome, so a caller can tell a new join from the one it knew.
  std::atomic<int> joinCount{0};
  std::mutex mutex;  // guards commands and options.args
  std::vector<HubCommand> commands;
  std::thread thread;
  // The hub's time: requests not yet answered (their t0), the samples.
  net::steady_timer timeTimer{io};
  // The t0 of a request also serves as its id when the answer comes.
  std::deque<int64_t> asked;
  HubClockFilter filter;
  int burstLeft = 0;
  int samplesSinceJoin = 0;
  std::chrono::steady_clock::time_point lastSample;
  std::chrono::steady_clock::time_point lastReport;

  std::string where() const {
    return std::string(options.secure ? "wss://" : "ws://") + options.host + ":" + options.port;
  }

  // Calls use with the WebSocket of the connection under way.
  template <class Use>
  void withSocket(Use&& use) {
    // Needs a socket to be there: with neither filled, the else branch would use an empty
    // optional. Callers that may run without one ask hasSocket first.
    if (secure) {
      use(*secure);
    } else {
      use(*plain);
    }
  }
  bool hasSocket() const { return plain.has_value() || secure.has_value(); }
  beast::tcp_stream& tcpStream() {
    return secure ? beast::get_lowest_layer(*secure) : beast::get_lowest_layer(*plain);
  }

  // A failure worth telling the user (a refused certificate), once until it changes.
  void tell(const std::string& failure) {
    if (failure == lastFailure) return;
    lastFailure = failure;
    std::fprintf(stderr, "%s: cannot join the hub at %s: %s; trying again\n",
                 options.kind == "window" ? "miranox" : "miranox-render", where().c_str(),
                 failure.c_str());
  }

  // One try to join. The handlers here and below capture this, which is sound because the
  // destructor joins the thread before the Connection is freed.
  void connect() {
    if (stopping) return;
    resolver.async_resolve(options.host, options.port,
                           [this](beast::error_code error, tcp::resolver::results_type found) {
                             if (error) return lost();
                             // Each try gets a fresh stream, as a used one still holds the state
                             // of its old connection.
                             plain.reset();
                             secure.reset();
                             if (tls) {
                               secure.emplace(io, *tls);
                             } else {
                               plain.emplace(io);
                             }
                             // One deadline for the TCP connect and the TLS handshake together: it
                             // runs until handshake lifts it.
                             tcpStream().expires_after(kConnectTimeout);
                             tcpStream().async_connect(
                                 found, [this](beast::error_code error, const tcp::endpoint&) {
                                   if (error) return lost();
                                   if (secure) return tlsHandshake();
                                   handshake();
                                 });
                           });
  }

  // The hub's certificate checked for its host before anything is said.
  void tlsHandshake() {
    // The expected host must be set before the handshake starts, because the certificate is judged
    // during it.
    SSL* connection = secure->next_layer().native_handle();
    if (!expectHubHost(connection, options.host)) {
      tell("the host name '" + options.host + "' cannot be checked");
      return lost();
    }
    secure->next_layer().async_handshake(ssl::stream_base::client,
                                         [this, connection](beast::error_code error) {
                                           if (error) {
                                             // The reason is read from the TLS connection now,
                                             // since the next connect destroys it.
                                             tell(hubTlsFailure(connection, error.message()));
                                             return lost();
                                           }
                                           handshake();
                                         });
  }

  void handshake() {
    // From here the WebSocket stream's own timeouts apply; the connect deadline left running would
    // cut a healthy connection.
    tcpStream().expires_never();
    withSocket([this](auto& socket) {
      socket.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
      socket.read_message_max(kMaxMessageBytes);
      socket.async_handshake(
          options.host + ":" + options.port, "/api/v1/screen", [this](beast::error_code error) {
            // A server that answers but takes no screen (not a hub, or a hub
            // served over HTTPS asked for ws://) is told of; one that is away
            // is not.
            if (error) {
              tell(std::string(options.secure ? "no screen's WebSocket there: "
                                              : "no screen's WebSocket there (a hub served over "
                                                "HTTPS is joined at wss://): ") +
                   error.message());
              return lost();
            }
            // Forgotten once a handshake succeeds, so the same failure is told again if it returns
            // later.
            lastFailure.clear();
            json hello = {{"type", "hello"}, {"screen", options.screen}, {"kind", options.kind}};
            {
              // setArgs may change the arguments from another thread; the hello carries those in
              // force at this moment.
              std::lock_guard<std::mutex> lock(mutex);
              hello["args"] = options.args;
            }
            // Messages left from an earlier connection are dropped, so the hello is the first
            // thing the hub gets.
            outgoing.clear();
            writing = false;
            // Arguments may hold bytes that are not valid UTF-8; they are replaced, as dump would
            // otherwise throw.
            queue(hello.dump(-1, ' ', false, json::error_handler_t::replace));
            read();
          });
    });
  }

  // Reads one message, handles it and starts the next read, so messages are taken strictly in
  // order. The chain ends at the first error, which goes to lost.
  void read() {
    withSocket([this](auto& socket) {
      socket.async_read(buffer, [this](beast::error_code error, std::size_t) {
        if (error) return lost();
        const std::string text = beast::buffers_to_string(buffer.data());
        buffer.consume(buffer.size());
        take(text);
        read();
      });
    });
  }

  void take(const std::string& text) {
    const json message = json::parse(text, nullptr, false);
    if (!message.is_discarded() && message.is_object() && message.value("type", "") == "welcome") {
      // Only a welcome resets the wait. A server that accepts the WebSocket but drops it before
      // welcoming the screen is still tried less and less often.
      backOff = kFirstRetry;
      // Must come before startTimeSamples, because askTime gives up at once when not joined.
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
      // The lock ends before wake is called, so wake may itself call takeCommands without a
      // deadlock. A command arriving at a full list is dropped without waking anyone.
      std::lock_guard<std::mutex> lock(mutex);
      if (commands.size() >= kMaxCommands) return;
      commands.push_back(std::move(command));
    }
    if (wake) wake();
  }

  // Runs on the link's thread only. If a write is under way the message just waits, and that
  // write's handler sends it in turn.
  void queue(std::string text) {
    if (!hasSocket() || outgoing.size() >= kMaxQueuedMessages) return;
    outgoing.push_back(std::move(text));
    if (!writing) write();
  }

  void write() {
    writing = true;
    withSocket([this](auto& socket) {
      socket.text(true);
      socket.async_write(net::buffer(outgoing.front()),
                         [this](beast::error_code error, std::size_t) {
                           writing = false;
                           // A failed write does not call lost; that is left to the read under
                           // way, so one broken connection does not plan two retries.
                           if (error) return;
                           if (!outgoing.empty()) outgoing.pop_front();
                           if (!outgoing.empty()) write();
                         });
    });
  }

  // A new hub (or the same one again): samples afresh, a burst first.
  void startTimeSamples() {
    // Old samples must go: the filter prefers the least delay, so a fast one from before would
    // outweigh the new hub's answers.
    filter = HubClockFilter();
    asked.clear();
    burstLeft = kBurstSamples;
    samplesSinceJoin = 0;
    // Counts staleness from the join, not from an answer before the break.
    lastSample = std::chrono::steady_clock::now();
    askTime();
  }

  // Sends one time request and sets the timer for the next, so it keeps itself going until the
  // link is no longer joined or the timer is cancelled.
  void askTime() {
    if (!isJoined) return;
    // Checked at each request, so during a long silence the hub is told again about every 2 s.
    if (std::chrono::steady_clock::now() - lastSample > kStaleAfter) {
      markHubClockStale();
      reportClock(true);
    }
    // Must be the same clock as t3 in takeTime, or the offset and delay would mix two clocks.
    const int64_t t0 = systemRealtimeMicros();
    if (asked.size() >= kMaxAsked) asked.pop_front();
    asked.push_back(t0);
    queue(json{{"type", "time"}, {"t0", t0}}.dump());
    // The join sets 8: the first request leaves 7 and waits 40 ms, the eighth leaves 0 and waits 2
    // s, so the burst spans about 280 ms.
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
    // Taken before the message is examined, so that work is not counted as network delay.
    const int64_t t3 = systemRealtimeMicros();
    const json& t0 = message.value("t0", json());
    const json& t1 = message.value("t1", json());
    const json& t2 = message.value("t2", json());
    if (!t0.is_number_integer() || !t1.is_number_integer() || !t2.is_number_integer()) return;
    // An answer to no open request is ignored, and so is a repeated one, since the first removes
    // its t0.
    const auto found = std::find(asked.begin(), asked.end(), t0.get<int64_t>());
    if (found == asked.end()) return;
    asked.erase(found);
    if (!filter.add({t0.get<int64_t>(), t1.get<int64_t>(), t2.get<int64_t>(), t3})) return;
    lastSample = std::chrono::steady_clock::now();
    // The first three samples are only collected. The fourth makes the estimate and is reported at
    // once; later ones go through the once-a-second limit.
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
    // Also stops an askTime whose timer had already fired when it was cancelled.
    isJoined = false;
    outgoing.clear();
    writing = false;
    if (hasSocket()) {
      beast::error_code ignored;
      // The connection has failed already, so an error in closing it changes nothing.
      tcpStream().socket().close(ignored);
    }
    // While stopping, the read that fails because of the close also ends here, and no new try may
    // follow.
    if (stopping) return;
    retry.expires_after(backOff);
    backOff = std::min<std::chrono::milliseconds>(backOff * 2, kLongestRetry);
    retry.async_wait([this](const boost::system::error_code& error) {
      if (!error) connect();
    });
  }

  void stop() {
    // Set first, so that neither lost nor a pending connect starts another try.
    stopping = true;
    retry.cancel();
    timeTimer.cancel();
    // A joined hub is told goodbye, and the loop stops when the close is done; before a welcome
    // the loop stops at once.
    if (hasSocket() && isJoined) {
      isJoined = false;
      withSocket([this](auto& socket) {
        socket.async_close(websocket::close_code::going_away,
                           [this](beast::error_code) { io.stop(); });
      });
    } else {
      io.stop();
    }
  }
};

// Everything the thread uses is set before it starts, so these writes need no lock. The thread
// holds a reference to the Connection on the heap.
HubLink::HubLink(HubLinkOptions options, std::function<void()> wake)
    : connection_(std::make_unique<Connection>()) {
  Connection& c = *connection_;
  c.options = std::move(options);
  c.wake = std::move(wake);
  if (c.options.secure) {
    c.tls.emplace(ssl::context::tls_client);
    std::string error;
    // Checked by hubTlsReady before the link starts; a file that failed
    // since leaves a context that trusts nothing.
    makeHubTlsContext(&*c.tls, c.options.caFile, &error);
  }
  c.thread = std::thread([&c] {
    // Keeps run from returning when nothing is pending, so the thread ends only through io.stop.
    auto work = net::make_work_guard(c.io);
    c.connect();
    c.io.run();
  });
}

HubLink::~HubLink() {
  Connection& c = *connection_;
  // Posted, because stop touches the sockets and timers, which belong to the link's thread.
  net::post(c.io, [&c] { c.stop(); });
  // A hub that does not answer the close is not waited for long.
  net::steady_timer deadline(c.io, std::chrono::seconds(1));
  deadline.async_wait([&c](const boost::system::error_code&) { c.io.stop(); });
  // Must finish before connection_ and the local deadline timer are destroyed, as handlers on the
  // thread use both.
  c.thread.join();
}

// Hands over the waiting commands in order of arrival and leaves the list empty; each command is
// given out once.
std::vector<HubCommand> HubLink::takeCommands() {
  std::lock_guard<std::mutex> lock(connection_->mutex);
  return std::exchange(connection_->commands, {});
}

// Callable from any thread. A message sent while not joined is dropped, not kept for the next
// join.
void HubLink::send(std::string message) {
  if (!connection_->isJoined) return;
  Connection& c = *connection_;
  net::post(c.io, [&c, message = std::move(message)]() mutable {
    // Asked again on the link's thread, as the connection may have been lost since the test above.
    if (c.isJoined) c.queue(std::move(message));
  });
}

bool HubLink::joined() const { return connection_->isJoined; }
int HubLink::joins() const { return connection_->joinCount; }

// Sends nothing by itself: the new arguments reach the hub in the hello of the next connection.
void HubLink::setArgs(std::vector<std::string> args) {
  std::lock_guard<std::mutex> lock(connection_->mutex);
  connection_->options.args = std::move(args);
}
