// The hub's network side: HTTP, WebSocket and OSC on one event loop, and the screens it holds.
#include "hub_server.h"

#include <lo/lo.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <utility>

#include "address_range.h"
#include "hub_advertise.h"
#include "hub_protocol.h"
#include "hub_time.h"
#include "hub_token.h"
#include "key_script.h"
#include "png_writer.h"

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = net::ip::tcp;
using nlohmann::json;

namespace {

// Limits on a request's header and on slow clients. kRequestTimeout serves the TLS handshake, the
// reading of a request and the writing of its answer, each with its own fresh 15 seconds.
constexpr std::size_t kMaxHeaderBytes = 8 * 1024;
constexpr auto kRequestTimeout = std::chrono::seconds(15);
constexpr auto kHelloTimeout = std::chrono::seconds(10);
// How long a command waits for its screens before the silent ones are listed as failed with "no
// answer".
constexpr auto kAckTimeout = std::chrono::seconds(3);
constexpr auto kPictureTimeout = std::chrono::seconds(5);
// A client that lets this much wait unsent is too slow, and is let go.
constexpr std::size_t kMaxQueuedBytes = 8 * 1024 * 1024;
// Whichever of the two queue limits is passed first ends the connection, so many tiny messages
// count as well as a few big ones.
constexpr std::size_t kMaxQueuedMessages = 256;

// Milliseconds since the Unix epoch from the system clock, which can be set back or forward. It
// suits showing when a screen joined, not measuring how long something took.
int64_t wallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// What the hub needs from a WebSocket it holds, whatever runs beneath it.
class Peer {
 public:
  // Peers are held through weak_ptr<Peer> and shared_ptr<Peer>, so the destructor is virtual.
  virtual ~Peer() = default;
  // Queues the text and returns without waiting for the network. Nothing tells the caller whether
  // it arrived: a command learns that from the screen's ack or from its timer.
  virtual void send(std::string text) = 0;
  virtual void close() = 0;
};

// A screen as the hub knows it, keyed by name in Hub::screens_. The record lasts from join() to
// leave(), and its state and clock are whatever the screen last reported.
struct Screen {
  std::string name;
  std::string kind;
  // The arguments the screen reported in its hello. Hub::arguments() builds a restart from them
  // and stores the new ones only once the screen has acknowledged it.
  std::vector<std::string> args;
  json state = json::object();
  json clock = json{{"state", "unsynced"}};  // its estimate of the hub's clock (hub_time.h)
  int64_t joinedMs = 0;
  // Weak, because the session keeps itself alive through its own pending operations. The hub must
  // lock this before each use and be ready for null.
  std::weak_ptr<Peer> peer;
};

// One command to one or more screens, done when each has answered or the
// time is up.
struct Pending {
  // A name moves from here to acked or failed when its outcome is known, and an empty set means
  // the command is finished. finishAnswered() relies on that.
  std::set<std::string> waiting;
  json acked = json::array();
  json failed = json::object();
  std::function<void(json)> done;
  // Owned by the entry, so erasing the entry destroys the timer and cancels its wait. The handler
  // then runs with an error and returns at once.
  std::unique_ptr<net::steady_timer> timer;
};

// An HTTP answer before it is tied to a connection, so that Hub can produce one without knowing
// about sessions. HttpSession::answer() adds the headers.
struct Reply {
  http::status status = http::status::ok;
  std::string contentType = "application/json";
  std::string body;
};

Reply jsonReply(http::status status, const json& value) {
  // Text from clients may hold broken UTF-8, on which dump() throws by default. With the replace
  // handler the bad bytes become U+FFFD and the answer still goes out.
  return {status, "application/json", value.dump(-1, ' ', false, json::error_handler_t::replace)};
}
Reply errorReply(http::status status, std::string_view message) {
  return jsonReply(status, json{{"error", message}});
}

// --- The hub's model: screens, commands, events ------------------------------
class Hub {
 public:
  // Copies the options, so the token, pages and limits stay fixed for the life of the hub.
  Hub(net::io_context& io, const HubOptions& options) : io_(io), options_(options) {}

  const HubOptions& options() const { return options_; }
  net::io_context& io() { return io_; }
  // Open connections, raised and lowered by ConnectionCount. Listener::take() compares it with
  // maxConnections before it accepts another.
  std::size_t connections = 0;

  bool tokenRequired() const { return options_.token.has_value(); }
  bool tokenGood(std::string_view given) const {
    // With no token configured, whatever is given passes. Callers that must tell "no token needed"
    // from "right token" ask tokenRequired() as well.
    return !options_.token || tokenMatches(given, *options_.token);
  }

  // A screen says hello: false with *error when it cannot join.
  bool join(const ScreenMessage& hello, const std::shared_ptr<Peer>& peer, std::string* error) {
    // A name already held is replaced, which leaves the number of screens unchanged, so the limit
    // on screens is tested for new names alone.
    auto found = screens_.find(hello.screen);
    if (found != screens_.end()) {
      // The same name again: the newer connection is the screen (an old one
      // that the network lost has not noticed yet).
      if (auto old = found->second.peer.lock()) old->close();
      // A null peer means "whoever holds it": the old record goes at once, and commands waiting on
      // it fail now. When the old session later notices its closed socket, its own leave() finds
      // another peer here and does nothing.
      leave(hello.screen, nullptr);
    } else if (screens_.size() >= options_.maxScreens) {
      *error = "the hub holds as many screens as it takes";
      return false;
    }
    // A reference into a std::map stays valid while other entries come and go, so it can be used
    // through the send and the publish below.
    Screen& screen = screens_[hello.screen];
    screen.name = hello.screen;
    screen.kind = hello.screenKind;
    screen.args = hello.args;
    screen.joinedMs = wallMs();
    screen.peer = peer;
    peer->send(welcomeMessage(screen.name));
    publish({{"event", "join"}, {"screen", screen.name}, {"kind", screen.kind}});
    return true;
  }

  // A screen's connection ended; only the connection that is the screen now
  // takes it away.
  void leave(const std::string& name, const Peer* peer) {
    auto found = screens_.find(name);
    if (found == screens_.end()) return;
    // Guards against a late goodbye. If screen "a" reconnected and its first connection ends
    // afterwards, that session's pointer no longer matches and the new screen stays.
    if (peer != nullptr && found->second.peer.lock().get() != peer) return;
    screens_.erase(found);
    // Commands still waiting on this screen get their result now and not at the end of the three
    // seconds. Calling finishAnswered() after the loop matters, as it erases from the map being
    // walked here.
    for (auto& [id, pending] : pending_) {
      if (pending.waiting.erase(name) > 0) pending.failed[name] = "left the hub";
    }
    finishAnswered();
    publish({{"event", "leave"}, {"screen", name}});
  }

  // Handles a parsed message from a screen that has joined. The message is not const because its
  // state and clock are moved out of it. An unknown name is ignored, which covers a message read
  // after the screen was replaced or removed.
  void screenSaid(const std::string& name, ScreenMessage& message) {
    auto found = screens_.find(name);
    if (found == screens_.end()) return;
    Screen& screen = found->second;
    switch (message.kind) {
      case ScreenMessage::Kind::Hello:
        break;
      case ScreenMessage::Kind::State:
        noteState(screen, std::move(message.state));
        break;
      case ScreenMessage::Kind::Key:
        publish({{"event", "key"}, {"screen", name}, {"code", message.code}});
        break;
      case ScreenMessage::Kind::Time:  // answered by the connection
        break;
      case ScreenMessage::Kind::Clock:
        screen.clock = std::move(message.clock);
        publish({{"event", "clock"}, {"screen", name}, {"clock", screen.clock}});
        break;
      case ScreenMessage::Kind::Ack: {
        auto pending = pending_.find(message.id);
        // Accepts one answer per screen and command. An unknown id, an ack after the timeout or a
        // second ack finds nothing to erase and is dropped, so a name cannot be counted twice.
        if (pending == pending_.end() || pending->second.waiting.erase(name) == 0) break;
        if (message.error.empty()) {
          pending->second.acked.push_back(name);
        } else {
          pending->second.failed[name] = message.error;
        }
        finishAnswered();
        break;
      }
      case ScreenMessage::Kind::Picture: {
        auto wanted = pictures_.find(message.id);
        // The id must belong to a picture asked of this very screen. A late picture finds its id
        // gone, and one from another screen is ignored.
        if (wanted == pictures_.end() || wanted->second.screen != name) break;
        auto picture = std::make_unique<Framebuffer>();
        std::copy(message.pixels.begin(), message.pixels.end(), picture->pixels.begin());
        for (int c = 0; c < 16; ++c) {
          // The colours come as 0xRRGGBB and the palette holds six bits per channel, so each shift
          // keeps the top six of eight. For 0xFF8000 that gives 63, 32 and 0.
          const uint32_t rgb = message.colours[c];
          picture->entries[kColourEntry[c]] = {static_cast<uint8_t>((rgb >> 18) & 63),
                                               static_cast<uint8_t>((rgb >> 10) & 63),
                                               static_cast<uint8_t>((rgb >> 2) & 63)};
        }
        std::string png;
        // Taken out before the erase, which destroys the record and its timer along with it. Once
        // the entry is gone the timeout can no longer answer the same request a second time.
        auto done = std::move(wanted->second.done);
        pictures_.erase(wanted);
        if (encodePng(*picture, &png)) {
          done(Reply{http::status::ok, "image/png", std::move(png)});
        } else {
          done(errorReply(http::status::internal_server_error, "the picture did not encode"));
        }
        break;
      }
    }
  }

  // "all", a name, or names joined by commas; false with *error naming the
  // first that is not a screen here.
  bool targets(const std::string& target, std::vector<std::string>* names, std::string* error) {
    // Fills names in order and checks each against the screens held now. "a,b" gives "a" and "b";
    // "a," also looks up the empty name after the comma. "all" succeeds even with no screens,
    // leaving the list empty. On false, names may hold those found before the unknown one.
    names->clear();
    if (target == "all") {
      for (const auto& [name, screen] : screens_) names->push_back(name);
      return true;
    }
    std::size_t begin = 0;
    while (begin <= target.size()) {
      std::size_t end = target.find(',', begin);
      if (end == std::string::npos) end = target.size();
      const std::string name = target.substr(begin, end - begin);
      if (screens_.count(name) == 0) {
        *error = "unknown screen '" + shownInMessage(name) + "'";
        return false;
      }
      names->push_back(name);
      begin = end + 1;
    }
    return true;
  }

  // Sends each screen its message and calls done with who did it.
  void command(const std::vector<std::string>& names,
               const std::function<std::string(int64_t id, const Screen&)>& messageFor,
               std::function<void(json)> done) {
    // Ids come from one counter shared with pictures, so a number is not used for both a command
    // and a picture.
    const int64_t id = nextId_++;
    Pending& pending = pending_[id];
    pending.done = std::move(done);
    for (const std::string& name : names) {
      // at() throws for a name that is not held, so callers pass names that targets() has just
      // approved, with no return to the event loop in between.
      Screen& screen = screens_.at(name);
      auto peer = screen.peer.lock();
      if (!peer) {
        pending.failed[name] = "not connected";
        continue;
      }
      const std::string message = messageFor(id, screen);
      // An empty message means there is nothing to send to this screen, and it counts as having
      // done the command.
      if (message.empty()) {
        pending.acked.push_back(name);
        continue;
      }
      // Recorded before the send, and each screen gets the same id, by which its ack finds this
      // entry.
      pending.waiting.insert(name);
      peer->send(message);
    }
    pending.timer = std::make_unique<net::steady_timer>(io_, kAckTimeout);
    pending.timer->async_wait([this, id](const boost::system::error_code& error) {
      // The error is the cancelled wait of a command that finished in time. The lookup below
      // covers a timer that had already fired when its entry was erased.
      if (error) return;
      auto found = pending_.find(id);
      if (found == pending_.end()) return;
      // With screens a, b and c, where a acks, b reports an error and c stays silent, the result
      // after three seconds has a in acked, and b with its error and c with "no answer" in failed.
      for (const std::string& name : found->second.waiting)
        found->second.failed[name] = "no answer";
      found->second.waiting.clear();
      finishAnswered();
    });
    // Completes the command at once when nobody is left to wait for, as with an empty list or
    // screens that are all disconnected. This may erase the entry, so `pending` must not be used
    // after it.
    finishAnswered();
  }

  // Sends the same key list to each named screen. The lambda may capture by reference because
  // command() calls it before returning and does not keep it; `done` is kept and must own what it
  // uses.
  void keys(const std::vector<std::string>& names, const std::vector<ScriptedKey>& keys,
            std::function<void(json)> done) {
    command(
        names, [&](int64_t id, const Screen&) { return keysMessage(id, keys); }, std::move(done));
  }

  // The ident beside the card on or off on each screen.
  void ident(const std::vector<std::string>& names, bool on, std::function<void(json)> done) {
    command(
        names, [&](int64_t id, const Screen&) { return identMessage(id, on); }, std::move(done));
  }

  // Restarts each screen's program with some of its arguments replaced.
  bool arguments(const std::vector<std::string>& names, const json& fields, std::string* error,
                 std::function<void(json)> done) {
    // A trial on an empty list, so that bad fields are refused even when no screen is named, as
    // with "all" on an empty hub.
    std::vector<std::string> check;
    if (!replaceArguments(fields, &check, error)) return false;
    std::map<std::string, std::vector<std::string>> newArgs;
    for (const std::string& name : names) {
      std::vector<std::string> args = screens_.at(name).args;
      // The lists for all the screens are worked out before anything is sent. A refusal on the
      // last one therefore leaves the others untouched, and false also means `done` will not be
      // called.
      if (!replaceArguments(fields, &args, error)) return false;
      newArgs[name] = args;
    }
    command(
        names,
        [&](int64_t id, const Screen& screen) {
          return restartMessage(id, newArgs.at(screen.name));
        },
        [this, newArgs, done = std::move(done)](json result) {
          // Stores new arguments just for screens that acknowledged the restart, so the record of
          // one that failed keeps its old ones. The screen may have left meanwhile, hence the
          // lookup. newArgs is captured by copy because this runs after arguments() has returned.
          for (const auto& name : result["acked"]) {
            auto found = screens_.find(name.get<std::string>());
            if (found != screens_.end()) found->second.args = newArgs.at(found->first);
          }
          done(std::move(result));
        });
    return true;
  }

  // Asks one screen for its picture and answers through `done`: at once when the connection is
  // gone, otherwise from screenSaid() or the timer, whichever comes first. The name must be held,
  // since at() throws; the HTTP side checks with find() first.
  void picture(const std::string& name, std::function<void(Reply)> done) {
    auto peer = screens_.at(name).peer.lock();
    if (!peer) {
      done(errorReply(http::status::not_found, "unknown screen '" + name + "'"));
      return;
    }
    const int64_t id = nextId_++;
    WantedPicture& wanted = pictures_[id];
    wanted.screen = name;
    wanted.done = std::move(done);
    wanted.timer = std::make_unique<net::steady_timer>(io_, kPictureTimeout);
    wanted.timer->async_wait([this, id](const boost::system::error_code& error) {
      if (error) return;
      auto found = pictures_.find(id);
      if (found == pictures_.end()) return;
      // Moved out before the erase for the same reason as in screenSaid(): the callback must
      // outlive the record that held it.
      auto late = std::move(found->second.done);
      pictures_.erase(found);
      late(errorReply(http::status::gateway_timeout, "the screen sent no picture in time"));
    });
    peer->send(pictureRequest(id));
  }

  json screenJson(const Screen& screen) const {
    return {{"name", screen.name},         {"kind", screen.kind},   {"args", screen.args},
            {"joinedMs", screen.joinedMs}, {"clock", screen.clock}, {"state", screen.state}};
  }
  json screensJson() const {
    json list = json::array();
    // The map is ordered, so the list comes out sorted by name.
    for (const auto& [name, screen] : screens_) list.push_back(screenJson(screen));
    return {{"screens", list}};
  }
  // The pointer is good until the screen leaves. Use it at once and do not carry it into a
  // callback.
  const Screen* find(const std::string& name) const {
    auto found = screens_.find(name);
    return found == screens_.end() ? nullptr : &found->second;
  }

  // A new listener first gets a snapshot of all the screens, then the changes. Nothing else runs
  // between the snapshot and later events, so applying those events to it keeps the listener's
  // picture current.
  void subscribe(const std::shared_ptr<Peer>& peer) {
    listeners_.push_back(peer);
    peer->send(json{{"event", "hello"}, {"screens", screensJson()["screens"]}}.dump(
        -1, ' ', false, json::error_handler_t::replace));
  }
  void publish(const json& event) {
    // Serialised once and copied to each listener. Listeners have no unsubscribe call: a session
    // that has been destroyed fails to lock and is removed at the next event.
    const std::string text = event.dump(-1, ' ', false, json::error_handler_t::replace);
    std::erase_if(listeners_, [&](const std::weak_ptr<Peer>& weak) {
      auto peer = weak.lock();
      if (!peer) return true;
      peer->send(text);
      return false;
    });
  }

 private:
  struct WantedPicture {
    std::string screen;
    std::function<void(Reply)> done;
    std::unique_ptr<net::steady_timer> timer;
  };

  // The events a new state record makes: palette, panel and tone changes
  // by name, and the record itself.
  void noteState(Screen& screen, json state) {
    const json& old = screen.state;
    const auto changed = [&](const char* field) {
      // A field missing from the new record is not a change, while one seen for the first time is.
      // The first record a screen sends therefore raises an event for each of these fields it
      // contains.
      return state.contains(field) && (!old.contains(field) || old[field] != state[field]);
    };
    if (changed("paletteIndex"))
      publish(
          {{"event", "palette"}, {"screen", screen.name}, {"paletteIndex", state["paletteIndex"]}});
    if (changed("helpPage"))
      publish({{"event", "panel"}, {"screen", screen.name}, {"helpPage", state["helpPage"]}});
    // One event carries both tone fields even when just one changed; a field the record lacks is
    // sent as null.
    if (changed("soundMode") || changed("toneFrequency"))
      publish({{"event", "tone"},
               {"screen", screen.name},
               {"soundMode", state.value("soundMode", json())},
               {"toneFrequency", state.value("toneFrequency", json())}});
    // Must follow the comparisons, since `old` refers to this same object. The move also empties
    // `state`, so the event below reads from the screen.
    screen.state = std::move(state);
    publish({{"event", "state"}, {"screen", screen.name}, {"state", screen.state}});
  }

  // Completes each command that has nobody left to wait for. It runs after any change to a waiting
  // set, and it is the one place where `done` is called for commands.
  void finishAnswered() {
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (!it->second.waiting.empty()) {
        ++it;
        continue;
      }
      auto done = std::move(it->second.done);
      json result = {{"acked", std::move(it->second.acked)},
                     {"failed", std::move(it->second.failed)}};
      // Erased before `done` runs, so the callback never meets its own entry. The callback and
      // both results have been moved out by then.
      it = pending_.erase(it);
      done(std::move(result));
    }
  }

  net::io_context& io_;
  HubOptions options_;
  std::map<std::string, Screen> screens_;
  std::map<int64_t, Pending> pending_;
  std::map<int64_t, WantedPicture> pictures_;
  std::vector<std::weak_ptr<Peer>> listeners_;
  int64_t nextId_ = 1;
};

// The answer to a command: 200 when every screen did it, else 207 with who did not.
Reply commandReply(json result) {
  // If a did it and b did not, the status is 207 and the body still lists both, a in acked and b
  // with its reason in failed. An empty list of screens counts as all done.
  const bool all = result["failed"].empty();
  return jsonReply(all ? http::status::ok : http::status::multi_status, result);
}

// --- Connections ----------------------------------------------------------------
// Counts a connection for the whole time it is open.
struct ConnectionCount {
  // Held by shared_ptr, so that an HTTP session and the WebSocket session it turns into share one
  // count and the connection is counted once.
  explicit ConnectionCount(Hub& hub) : hub(hub) { ++hub.connections; }
  ~ConnectionCount() { --hub.connections; }
  Hub& hub;
};

// Sets what the first message must be, how large messages may grow and which handler reads them.
enum class SocketRole { Screen, Events };

template <class Stream>
class SocketSession : public Peer, public std::enable_shared_from_this<SocketSession<Stream>> {
 public:
  SocketSession(Hub& hub, Stream&& stream, SocketRole role, std::shared_ptr<ConnectionCount> count)
      : hub_(hub),
        socket_(std::move(stream)),
        role_(role),
        count_(std::move(count)),
        helloTimer_(hub.io()) {}

  // Takes the upgrade request that HttpSession has already read and finishes the handshake with
  // it. The session lives as long as one of its handlers holds `self`, so it must be created by
  // make_shared.
  void start(http::request<http::string_body> request) {
    // The WebSocket stream brings its own timeouts, and Beast wants the timer of the TCP stream
    // beneath turned off so that the two do not interfere.
    beast::get_lowest_layer(socket_).expires_never();
    websocket::stream_base::timeout timeout =
        websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeout.handshake_timeout = kHelloTimeout;
    // Pings keep a quiet but living client connected. When the client does not respond for this
    // long, the read fails and ended() removes its screen.
    timeout.idle_timeout = std::chrono::seconds(30);
    timeout.keep_alive_pings = true;
    socket_.set_option(timeout);
    // A longer message makes the read fail with message_too_big, which read() handles apart from
    // other errors.
    socket_.read_message_max(role_ == SocketRole::Screen ? kMaxScreenMessageBytes
                                                         : kMaxControlMessageBytes);
    auto self = this->shared_from_this();
    socket_.async_accept(request, [self](beast::error_code error) {
      if (error) return;
      self->open_ = true;
      // Speaks first within the time, or goes.
      self->helloTimer_.expires_after(kHelloTimeout);
      self->helloTimer_.async_wait([self](const boost::system::error_code& error) {
        // introduced_ is tested as well as the error, because a timer that has already fired can
        // no longer be cancelled when the hello arrives at the last moment.
        if (!error && !self->introduced_) self->refuse("no hello in time");
      });
      // Without a token an events client has nothing to say, so it is subscribed straight away. A
      // screen still has to give its name.
      if (self->role_ == SocketRole::Events && !self->hub_.tokenRequired()) {
        self->introduced_ = true;
        self->helloTimer_.cancel();
        self->hub_.subscribe(self);
      }
      self->read();
    });
  }

  void send(std::string text) override {
    // Text sent before the handshake is done or after closing has begun is dropped silently.
    if (!open_ || closing_) return;
    queuedBytes_ += text.size();
    queue_.push_back(std::move(text));
    if (queue_.size() > kMaxQueuedMessages || queuedBytes_ > kMaxQueuedBytes) {
      // Too slow to keep up: let go rather than hold the hub's memory.
      queue_.clear();
      queuedBytes_ = 0;
      // Closing the socket makes the outstanding read fail, and that path calls ended(), so the
      // screen leaves the hub without further work here.
      beast::get_lowest_layer(socket_).close();
      return;
    }
    // Beast allows one write at a time on a stream. If other messages are ahead, a write is under
    // way and its completion sends the next one.
    if (queue_.size() == 1) write();
  }

  // Drops the TCP connection without a WebSocket close frame. It does not tell the hub: join(),
  // which calls it, removes the record itself.
  void close() override {
    if (!open_ || closing_) return;
    closing_ = true;
    beast::get_lowest_layer(socket_).close();
  }

 private:
  void read() {
    auto self = this->shared_from_this();
    socket_.async_read(buffer_, [self](beast::error_code error, std::size_t) {
      if (error == websocket::error::message_too_big) {
        // Says why before it goes: the client sees close code 1009.
        self->closing_ = true;
        // No read follows this one, so ended() is called when the close finishes. closeReason_
        // stays empty, which keeps write() from starting a second close.
        self->socket_.async_close(
            websocket::close_reason(websocket::close_code::too_big, "message too large"),
            [self](beast::error_code) { self->ended(); });
        return;
      }
      if (error) {
        self->ended();
        return;
      }
      std::string text = beast::buffers_to_string(self->buffer_.data());
      // async_read appends to the buffer, so without this the next message would arrive with this
      // one still in front of it.
      self->buffer_.consume(self->buffer_.size());
      if (!self->socket_.got_text()) {
        self->send(errorMessage("messages are JSON text"));
      } else if (self->role_ == SocketRole::Screen) {
        self->screenMessage(text);
      } else {
        self->controlMessage(text);
      }
      // A session refused over its message stops reading here. It had not joined as a screen, so
      // there is nothing for ended() to remove.
      if (!self->closing_) self->read();
    });
  }

  void screenMessage(const std::string& text) {
    // Taken before parsing, so that the time spent on the message falls between the receive and
    // send times reported to the screen and is not mistaken for network delay.
    const int64_t receivedMicros = hubRealtimeMicros();
    ScreenMessage message;
    std::string error;
    if (!parseScreenMessage(text, &message, &error)) {
      // A hello that is wrong is the end; any other message is answered.
      json value;
      // The parse failed, so the kind of message is not known from it. The text is read again as
      // plain JSON just to see whether it meant to be a hello.
      const bool hello = parseJsonBounded(text, &value) && value.is_object() &&
                         value.value("type", json()) == "hello";
      if (hello && screen_.empty()) {
        refuse(error);
      } else {
        send(errorMessage(error));
      }
      return;
    }
    if (screen_.empty()) {
      if (message.kind != ScreenMessage::Kind::Hello) {
        refuse("say hello first");
        return;
      }
      if (!hub_.join(message, this->shared_from_this(), &error)) {
        refuse(error);
        return;
      }
      // Set after join() succeeded. A session that was turned away keeps it empty, and ended()
      // then leaves the hub's screens alone.
      screen_ = message.screen;
      introduced_ = true;
      helloTimer_.cancel();
      return;
    }
    if (message.kind == ScreenMessage::Kind::Hello) {
      send(errorMessage("already joined as " + screen_));
      return;
    }
    if (message.kind == ScreenMessage::Kind::Time) {
      // Time requests are answered here and not by the hub, and are rate limited per connection. A
      // refused one gets an error and the connection stays open.
      if (!timeRate_.allow(std::chrono::steady_clock::now())) {
        send(errorMessage(kTimeRateRefusal));
        return;
      }
      // The second clock reading is made as late as possible, while the reply is being built, so
      // the screen can subtract the hub's own handling time from the round trip.
      send(timeReply(message.t0, receivedMicros, hubRealtimeMicros()));
      return;
    }
    hub_.screenSaid(screen_, message);
  }

  // The event stream takes one message: the token, when the hub wants one.
  void controlMessage(const std::string& text) {
    if (introduced_) {
      send(errorMessage("the event stream takes no commands: use the REST API"));
      return;
    }
    json value;
    if (!parseJsonBounded(text, &value) || !value.is_object() || !value.contains("token") ||
        !value["token"].is_string()) {
      refuse("the first message is {\"token\":\"...\"}");
      return;
    }
    if (!hub_.tokenGood(value["token"].get<std::string>())) {
      refuse("wrong token");
      return;
    }
    introduced_ = true;
    helloTimer_.cancel();
    // Subscribing comes after the token was accepted, so no event or screen list goes out to a
    // client before that.
    hub_.subscribe(this->shared_from_this());
  }

  // Says why, then closes with a policy-violation code.
  void refuse(const std::string& why) {
    if (closing_) return;
    send(errorMessage(why));
    closing_ = true;
    // A WebSocket close frame has room for 123 bytes of reason. The full text goes ahead of it as
    // an ordinary error message.
    closeReason_ = why.substr(0, 120);
    // Normally the error message is still queued, and write() closes once it has gone out. Closing
    // here as well would let the close frame overtake it.
    if (queue_.empty()) closeNow();
  }

  void closeNow() {
    auto self = this->shared_from_this();
    socket_.async_close(websocket::close_reason(websocket::close_code::policy_error, closeReason_),
                        [self](beast::error_code) {});
  }

  // Sends the front of the queue and calls itself from the completion until the queue is empty, so
  // messages leave in the order they were given.
  void write() {
    auto self = this->shared_from_this();
    socket_.text(true);
    socket_.async_write(net::buffer(queue_.front()), [self](beast::error_code error, std::size_t) {
      if (error) {
        self->queue_.clear();
        self->queuedBytes_ = 0;
        return;
      }
      if (self->queue_.empty()) return;
      self->queuedBytes_ -= self->queue_.front().size();
      self->queue_.pop_front();
      if (!self->queue_.empty()) {
        // A non-empty reason marks a session ended by refuse(). Other ways of closing deal with
        // the socket themselves.
        self->write();
      } else if (self->closing_ && !self->closeReason_.empty()) {
        self->closeNow();
      }
    });
  }

  void ended() {
    open_ = false;
    helloTimer_.cancel();
    // Passes `this` so that a session already replaced under the same name does not take the newer
    // one away.
    if (!screen_.empty()) hub_.leave(screen_, this);
  }

  Hub& hub_;
  websocket::stream<Stream> socket_;
  SocketRole role_;
  std::shared_ptr<ConnectionCount> count_;
  net::steady_timer helloTimer_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  std::size_t queuedBytes_ = 0;
  bool open_ = false;
  bool closing_ = false;
  bool introduced_ = false;
  std::string closeReason_;
  std::string screen_;
  TimeRequestRate timeRate_;  // a screen's time requests
};

// The path and the query of a request target, the query's NAME=VALUE pairs decoded.
struct Target {
  std::string path;
  std::map<std::string, std::string> query;
};

// Without a '?' the position is npos, and substr() then takes the whole target as the path.
Target splitTarget(std::string_view target) {
  Target out;
  const std::size_t question = target.find('?');
  out.path = std::string(target.substr(0, question));
  return out;
}

// Splits at slashes after skipping the leading one. "/api/v1/screens/a" gives four parts. Empty
// parts are kept, so a trailing slash adds one at the end, and an empty path gives no parts.
std::vector<std::string> pathParts(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t begin = 1;
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    parts.push_back(path.substr(begin, end - begin));
    begin = end + 1;
  }
  return parts;
}

template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(Hub& hub, Stream&& stream, std::shared_ptr<ConnectionCount> count)
      : hub_(hub), stream_(std::move(stream)), count_(std::move(count)) {}

  // Requests on a connection are taken strictly in turn: the next is read after the answer to the
  // last has been written, even when that answer waits for screens.
  void start() { readRequest(); }

 private:
  void readRequest() {
    // A Beast parser serves one message, so each request gets a new one. buffer_ is kept between
    // requests, as it may already hold the start of the next.
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    parser_->body_limit(kMaxControlMessageBytes);
    // Also limits how long a kept-alive connection may sit idle between requests.
    beast::get_lowest_layer(stream_).expires_after(kRequestTimeout);
    auto self = this->shared_from_this();
    http::async_read(stream_, buffer_, *parser_, [self](beast::error_code error, std::size_t) {
      if (error == http::error::end_of_stream) {
        self->shutdown();
        return;
      }
      if (error == http::error::header_limit || error == http::error::body_limit ||
          error == http::error::buffer_overflow) {
        self->answer(errorReply(http::status::payload_too_large, "request too large"), false);
        return;
      }
      if (error) {
        // After a timeout, cancellation or lost connection there is no one to answer, and the
        // session ends by letting go of itself. What remains is treated as text that is not HTTP
        // and answered with 400.
        if (error != beast::error::timeout && error != net::error::operation_aborted &&
            error != net::error::connection_reset && error != net::error::eof) {
          self->answer(errorReply(http::status::bad_request, "not an HTTP request"), false);
        }
        return;
      }
      self->handle(self->parser_->release());
    });
  }

  // The request comes from a page of this hub, or from no page at all.
  bool originAllowed(const http::request<http::string_body>& request) const {
    const auto origin = request.find(http::field::origin);
    if (origin == request.end()) return true;
    const std::string scheme = hub_.options().certFile.empty() ? "http://" : "https://";
    return origin->value() == scheme + std::string(request[http::field::host]);
  }

  // Without a token, the hub answers only to names of the machine itself,
  // so that a web page elsewhere cannot reach it through a name it controls.
  bool hostAllowed(const http::request<http::string_body>& request) const {
    if (hub_.tokenRequired()) return true;
    std::string host(request[http::field::host]);
    if (host.empty()) return false;
    std::string name = host;
    // Takes off the port: "localhost:8080" becomes "localhost" and "[::1]:8080" becomes "[::1]".
    // An IPv6 address holds colons itself, so its bracket decides. Without a closing bracket npos
    // + 1 is 0, the name comes out empty and is refused.
    if (name.front() == '[') {
      name = name.substr(0, name.find(']') + 1);
    } else if (name.find(':') != std::string::npos) {
      name = name.substr(0, name.find(':'));
    }
    return name == "localhost" || name == "127.0.0.1" || name == "[::1]" ||
           name == hub_.options().address;
  }

  bool authorized(const http::request<http::string_body>& request) const {
    if (!hub_.tokenRequired()) return true;
    const std::string value(request[http::field::authorization]);
    constexpr std::string_view kBearer = "Bearer ";
    // A value shorter than the prefix compares unequal and does not throw. The match is
    // case-sensitive, and what follows the space is the token as it stands.
    if (value.compare(0, kBearer.size(), kBearer) != 0) return false;
    return hub_.tokenGood(std::string_view(value).substr(kBearer.size()));
  }

  // Routes a request, with the order of checks as its rule: Host and Origin first, for all paths,
  // then upgrades and the two pages, and the token for the API paths below them.
  void handle(http::request<http::string_body> request) {
    const Target target =
        splitTarget(std::string_view(request.target().data(), request.target().size()));
    const bool keepAlive = request.keep_alive();
    if (!hostAllowed(request)) {
      answer(errorReply(http::status::forbidden, "unknown Host"), false);
      return;
    }
    if (!originAllowed(request)) {
      answer(errorReply(http::status::forbidden, "requests from another site's page are refused"),
             false);
      return;
    }
    // Upgrades leave before the Authorization check; an events client is asked for the token in
    // its first WebSocket message instead.
    if (websocket::is_upgrade(request)) {
      SocketRole role;
      if (target.path == "/api/v1/screen") {
        role = SocketRole::Screen;
      } else if (target.path == "/api/v1/events") {
        role = SocketRole::Events;
      } else {
        answer(errorReply(http::status::not_found, "no WebSocket at " + target.path), false);
        return;
      }
      beast::get_lowest_layer(stream_).expires_never();
      // The stream moves into the new session, so this one must not touch stream_ again and simply
      // returns. count_ goes along, and the connection keeps its one place in the count.
      std::make_shared<SocketSession<Stream>>(hub_, std::move(stream_), role, count_)
          ->start(std::move(request));
      return;
    }
    const bool get = request.method() == http::verb::get || request.method() == http::verb::head;
    if (get && (target.path == "/" || target.path == "/index.html")) {
      answer({http::status::ok, "text/html; charset=utf-8", pageWithHub()}, keepAlive);
      return;
    }
    if (get && target.path == "/control") {
      answer({http::status::ok, "text/html; charset=utf-8", hub_.options().control}, keepAlive);
      return;
    }
    if (target.path.rfind("/api/v1/", 0) != 0) {
      answer(errorReply(http::status::not_found, "nothing at " + shownInMessage(target.path)),
             keepAlive);
      return;
    }
    if (!authorized(request)) {
      answer(errorReply(http::status::unauthorized,
                        request.find(http::field::authorization) == request.end()
                            ? "this hub wants its token: Authorization: Bearer TOKEN"
                            : "wrong token"),
             keepAlive);
      return;
    }
    // The path starts with "/api/v1/" here, so at least three parts are certain, the third
    // possibly empty.
    api(request, pathParts(target.path), keepAlive);
  }

  // Serves the REST paths. Faults in a request are answered at once, and actions hand `later` to
  // the hub, which calls it when the screens have replied or the time is up. Each path must lead
  // to exactly one answer, as the next request is read from there.
  void api(const http::request<http::string_body>& request, const std::vector<std::string>& parts,
           bool keepAlive) {
    // parts: "api", "v1", ...
    const auto method = request.method();
    auto self = this->shared_from_this();
    // Holds `self`, since nothing else keeps the session alive while no read or write is pending.
    const auto later = [self, keepAlive](json result) {
      self->answer(commandReply(std::move(result)), keepAlive);
    };
    if (parts.size() == 3 && parts[2] == "screens") {
      if (method != http::verb::get) return wrongMethod(keepAlive);
      return answer(jsonReply(http::status::ok, hub_.screensJson()), keepAlive);
    }
    if (parts.size() < 4 || parts[2] != "screens") {
      return answer(errorReply(http::status::not_found, "no such API path"), keepAlive);
    }
    const std::string& target = parts[3];
    const std::string action = parts.size() > 4 ? parts[4] : "";
    // Five parts are the longest path, as in api, v1, screens, NAME, keys.
    if (parts.size() > 5)
      return answer(errorReply(http::status::not_found, "no such API path"), keepAlive);
    if (action.empty() || action == "picture.png") {
      if (method != http::verb::get) return wrongMethod(keepAlive);
      // Reading takes a single screen name; "all" and comma lists are understood just by the POST
      // actions below.
      const Screen* screen = hub_.find(target);
      if (screen == nullptr)
        return answer(
            errorReply(http::status::not_found, "unknown screen '" + shownInMessage(target) + "'"),
            keepAlive);
      if (action.empty())
        return answer(jsonReply(http::status::ok, hub_.screenJson(*screen)), keepAlive);
      hub_.picture(target, [self, keepAlive](Reply reply) { self->answer(reply, keepAlive); });
      return;
    }
    if (method != http::verb::post) return wrongMethod(keepAlive);
    json body;
    if (!parseJsonBounded(request.body(), &body) || !body.is_object()) {
      return answer(errorReply(http::status::bad_request, "the body is a JSON object"), keepAlive);
    }
    std::vector<std::string> names;
    std::string error;
    // The names are resolved and used in the same turn of the event loop, so no screen can leave
    // before the hub looks them up again.
    if (!hub_.targets(target, &names, &error))
      return answer(errorReply(http::status::not_found, error), keepAlive);
    if (action == "keys") {
      if (!body.contains("keys") || !body["keys"].is_string())
        return answer(errorReply(http::status::bad_request, "give {\"keys\":\"KEY SCRIPT\"}"),
                      keepAlive);
      std::vector<ScriptedKey> keys;
      if (!parseKeyScript(body["keys"].get<std::string>(), &keys, &error))
        return answer(errorReply(http::status::bad_request, error), keepAlive);
      hub_.keys(names, keys, later);
      return;
    }
    if (action == "ident") {
      if (!body.contains("on") || !body["on"].is_boolean())
        return answer(errorReply(http::status::bad_request, "give {\"on\":true} or {\"on\":false}"),
                      keepAlive);
      hub_.ident(names, body["on"].get<bool>(), later);
      return;
    }
    if (action == "args" || action == "captions" || action == "clock" || action == "tone") {
      // On false nothing was sent and `later` will not run, so the error is answered here. On true
      // the answer comes through `later`.
      if (!hub_.arguments(names, body, &error, later))
        return answer(errorReply(http::status::bad_request, error), keepAlive);
      return;
    }
    answer(errorReply(http::status::not_found, "no such action '" + shownInMessage(action) + "'"),
           keepAlive);
  }

  void wrongMethod(bool keepAlive) {
    answer(errorReply(http::status::method_not_allowed, "wrong method for this path"), keepAlive);
  }

  // The page with a note that says a hub serves it: its hub client then joins.
  std::string pageWithHub() const {
    const std::string& page = hub_.options().page;
    const std::string note =
        "<script>window.MIRANOX_HUB = {screenPath: \"/api/v1/screen\"};</script>";
    // The note goes right after the opening head tag, so that it runs before the page's later
    // scripts look for it. The 6 is the length of "<head>". A page without that exact tag gets the
    // note in front.
    const std::size_t head = page.find("<head>");
    if (head == std::string::npos) return note + page;
    return page.substr(0, head + 6) + "\n" + note + page.substr(head + 6);
  }

  void answer(const Reply& reply, bool keepAlive) {
    // Kept by shared_ptr and captured by the handler, because async_write reads from it after this
    // function has returned. 11 is Beast's way of writing HTTP/1.1.
    auto response = std::make_shared<http::response<http::string_body>>(reply.status, 11);
    response->set(http::field::server, "miranox-hub");
    response->set(http::field::content_type, reply.contentType);
    response->set(http::field::cache_control, "no-store");
    response->set("X-Content-Type-Options", "nosniff");
    response->body() = reply.body;
    response->keep_alive(keepAlive);
    // Sets Content-Length from the body, so it must come after the body is filled in.
    response->prepare_payload();
    // A new limit for the write: the one set when the request was read has been running while the
    // screens were answering.
    beast::get_lowest_layer(stream_).expires_after(kRequestTimeout);
    auto self = this->shared_from_this();
    http::async_write(stream_, *response,
                      [self, response, keepAlive](beast::error_code error, std::size_t) {
                        if (error) return;
                        if (keepAlive) {
                          self->readRequest();
                        } else {
                          self->shutdown();
                        }
                      });
  }

  void shutdown() {
    beast::error_code ignored;
    // Ends the sending side alone, so the client can still read what was sent. The socket itself
    // closes when the session is destroyed.
    beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  Hub& hub_;
  Stream stream_;
  std::shared_ptr<ConnectionCount> count_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

// --- OSC ----------------------------------------------------------------------
// /miranox/TARGET/keys s, /miranox/TARGET/top s, .../bottom s, .../captions ss,
// .../clock s, .../tone s, .../ident i (1 on, 0 off); each answered with /miranox/reply s i s: the
// address it answers, 1 for done or 0, and what happened.
class OscDoor {
 public:
  OscDoor(Hub& hub, net::io_context& io, const net::ip::udp::endpoint& at,
          std::vector<AddressRange> allowed)
      : hub_(hub), socket_(io, at), allowed_(std::move(allowed)) {}

  unsigned short port() const { return socket_.local_endpoint().port(); }
  void start() { receive(); }

 private:
  // One receive is outstanding at a time, with datagram_ and sender_ as its shared buffers. take()
  // finishes with both before the next receive may overwrite them. Errors other than cancellation
  // are passed over.
  void receive() {
    socket_.async_receive_from(net::buffer(datagram_), sender_,
                               [this](boost::system::error_code error, std::size_t size) {
                                 if (error == net::error::operation_aborted) return;
                                 if (!error) take(size, sender_);
                                 receive();
                               });
  }

  void take(std::size_t size, const net::ip::udp::endpoint& sender) {
    bool allowed = false;
    for (const AddressRange& range : allowed_)
      allowed = allowed || inAddressRange(sender.address(), range);
    if (!allowed) return;  // not a word to a sender outside the ranges
    int result = 0;
    lo_message message = lo_message_deserialise(datagram_.data(), size, &result);
    // Points into the datagram buffer and not into the message, so it is copied to a string before
    // anything else.
    const char* rawPath = message != nullptr ? lo_get_path(datagram_.data(), size) : nullptr;
    if (message == nullptr || rawPath == nullptr) {
      if (message != nullptr) lo_message_free(message);
      reply(sender, "", false, "not an OSC message");
      return;
    }
    const std::string path = rawPath;
    std::vector<std::string> words;
    const std::string types = lo_message_get_types(message);
    lo_arg** argv = lo_message_get_argv(message);
    bool textOnly = true;
    // /miranox/SCREEN/ident i: the one action that takes a number.
    const bool oneNumber = types == "i";
    // Read just when the type string is exactly "i", so argv[0] exists and is an integer.
    const int32_t number = oneNumber ? argv[0]->i : 0;
    for (std::size_t i = 0; i < types.size(); ++i) {
      if (types[i] == 's') {
        // The arguments live inside the message, so the texts are copied before lo_message_free().
        words.emplace_back(&argv[i]->s);
      } else {
        textOnly = false;
      }
    }
    lo_message_free(message);
    const std::vector<std::string> parts = pathParts(path);
    const bool ident = parts.size() == 3 && parts[2] == "ident";
    // ident needs exactly one integer and the other actions only texts. A message without
    // arguments passes here and is caught by the count of words below.
    if (parts.size() != 3 || parts[0] != "miranox" || (ident ? !oneNumber : !textOnly)) {
      reply(sender, path, false,
            "give /miranox/SCREEN/keys s (or top, bottom, captions, clock, tone), "
            "or /miranox/SCREEN/ident i");
      return;
    }
    std::vector<std::string> names;
    std::string error;
    if (!hub_.targets(parts[1], &names, &error)) return reply(sender, path, false, error);
    // Captures copies of the sender and the path. The screens may take seconds to answer, and by
    // then sender_ can hold the address of another datagram.
    const auto done = [this, sender, path](json result) {
      const bool all = result["failed"].empty();
      reply(sender, path, all, result.dump(-1, ' ', false, json::error_handler_t::replace));
    };
    const std::string& action = parts[2];
    if (ident) {
      hub_.ident(names, number != 0, done);
      return;
    }
    const std::size_t wanted = action == "captions" ? 2 : 1;
    if (words.size() != wanted)
      return reply(sender, path, false, action + " takes " + std::to_string(wanted) + " text(s)");
    if (action == "keys") {
      std::vector<ScriptedKey> keys;
      if (!parseKeyScript(words[0], &keys, &error)) return reply(sender, path, false, error);
      hub_.keys(names, keys, done);
      return;
    }
    // Turns the action into the same kind of fields the REST API takes: "/miranox/a/top" with "Hi"
    // becomes {"top":"Hi"}, and tone's text goes under "freq".
    json fields;
    if (action == "captions") {
      fields = {{"top", words[0]}, {"bottom", words[1]}};
    } else if (action == "top" || action == "bottom" || action == "clock") {
      fields = {{action, words[0]}};
    } else if (action == "tone") {
      fields = {{"freq", words[0]}};
    } else {
      return reply(sender, path, false, "no such action '" + shownInMessage(action) + "'");
    }
    // When arguments() refuses, `done` is not called, so this is the one reply the sender gets.
    if (!hub_.arguments(names, fields, &error, done)) reply(sender, path, false, error);
  }

  // Builds and sends one reply datagram, without waiting or trying again. If the message cannot be
  // serialised, nothing is sent.
  void reply(const net::ip::udp::endpoint& to, const std::string& about, bool ok,
             const std::string& text) {
    lo_message message = lo_message_new();
    lo_message_add_string(message, about.c_str());
    lo_message_add_int32(message, ok ? 1 : 0);
    lo_message_add_string(message, text.c_str());
    std::size_t size = 0;
    // Given no buffer, liblo allocates one with malloc, which the caller releases with free(). The
    // bytes are copied first into a string that the send handler keeps alive.
    void* bytes = lo_message_serialise(message, "/miranox/reply", nullptr, &size);
    lo_message_free(message);
    if (bytes == nullptr) return;
    auto datagram = std::make_shared<std::string>(static_cast<const char*>(bytes), size);
    std::free(bytes);
    socket_.async_send_to(net::buffer(*datagram), to,
                          [datagram](boost::system::error_code, std::size_t) {});
  }

  Hub& hub_;
  net::ip::udp::socket socket_;
  std::vector<AddressRange> allowed_;
  std::array<char, 64 * 1024> datagram_{};
  net::ip::udp::endpoint sender_;
};

// --- Listening --------------------------------------------------------------------
class Listener {
 public:
  // Binds and listens at once, throwing if either fails, so runHub() can report it before the loop
  // starts. `tls` is borrowed, may be null for plain HTTP, and must outlive the listener.
  Listener(Hub& hub, net::io_context& io, const tcp::endpoint& at, ssl::context* tls)
      : hub_(hub), io_(io), acceptor_(io), tls_(tls) {
    acceptor_.open(at.protocol());
    // Lets a restarted hub bind its port again while connections of the previous run linger in
    // TIME_WAIT.
    acceptor_.set_option(net::socket_base::reuse_address(true));
    acceptor_.bind(at);
    acceptor_.listen(net::socket_base::max_listen_connections);
  }

  // Read from the socket, so it is the real port even when port 0 asked the system to choose one.
  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  void start() { accept(); }

 private:
  void accept() {
    acceptor_.async_accept(net::make_strand(io_),
                           [this](beast::error_code error, tcp::socket socket) {
                             if (error == net::error::operation_aborted) return;
                             if (!error) take(std::move(socket));
                             accept();
                           });
  }

  void take(tcp::socket socket) {
    // Past the limit the socket is closed without an answer, before any session or TLS state is
    // made for it.
    if (hub_.connections >= hub_.options().maxConnections) {
      beast::error_code ignored;
      socket.close(ignored);
      return;
    }
    // Made before the handshake, so a TLS client that has not finished it already takes up a
    // place. A failed handshake drops the last reference and frees it.
    auto count = std::make_shared<ConnectionCount>(hub_);
    if (tls_ == nullptr) {
      std::make_shared<HttpSession<beast::tcp_stream>>(hub_, beast::tcp_stream(std::move(socket)),
                                                       count)
          ->start();
      return;
    }
    using Tls = beast::ssl_stream<beast::tcp_stream>;
    // Held by shared_ptr so the stream survives until the handshake handler, which then moves it
    // into the session.
    auto stream = std::make_shared<Tls>(beast::tcp_stream(std::move(socket)), *tls_);
    beast::get_lowest_layer(*stream).expires_after(kRequestTimeout);
    stream->async_handshake(
        ssl::stream_base::server, [this, stream, count](beast::error_code error) {
          if (error) return;
          std::make_shared<HttpSession<Tls>>(hub_, std::move(*stream), count)->start();
        });
  }

  Hub& hub_;
  net::io_context& io_;
  tcp::acceptor acceptor_;
  ssl::context* tls_;
};

// Room for as many descriptors as the hub may hold connections.
void raiseDescriptorLimit(std::size_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  // The extra 64 leave room for descriptors that are not connections. With 1000 connections the
  // hub asks for 1064, or the hard limit if that is lower. Failure is not reported, and the hub
  // runs with the limit it has.
  if (limit.rlim_cur >= wanted + 64) return;
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, wanted + 64);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

// Sets up in order: TLS, the OSC address ranges, then the sockets, so that a bad option ends the
// program with 2 before anything is served. Returns 0 after SIGINT or SIGTERM.
int runHub(const HubOptions& options) {
  // One thread runs the event loop: the screens, the requests and OSC never
  // race, and the strands the acceptor makes are all served by it.
  net::io_context io(1);
  raiseDescriptorLimit(options.maxConnections);
  Hub hub(io, options);
  // Stays empty without a certificate, and its presence decides the scheme printed and advertised.
  // It is declared before the listener, which keeps a pointer to it.
  std::optional<ssl::context> tls;
  try {
    if (!options.certFile.empty()) {
      tls.emplace(ssl::context::tls_server);
      tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                       ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
      tls->use_certificate_chain_file(options.certFile);
      tls->use_private_key_file(options.keyFile, ssl::context::pem);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "miranox-hub: cannot use --cert/--key: %s\n", error.what());
    return 2;
  }
  std::vector<AddressRange> allowed;
  for (const std::string& text : options.oscAllow) {
    AddressRange range;
    if (!parseAddressRange(text, &range)) {
      std::fprintf(stderr, "miranox-hub: bad --osc-allow '%s': give ADDRESS/PREFIX\n",
                   shownInMessage(text).c_str());
      return 2;
    }
    allowed.push_back(range);
  }
  std::optional<Listener> listener;
  std::optional<OscDoor> osc;
  try {
    const net::ip::address address = net::ip::make_address(options.address);
    listener.emplace(hub, io, tcp::endpoint(address, options.port), tls ? &*tls : nullptr);
    // A negative port turns OSC off; 0 lets the system pick one, which is printed below.
    if (options.oscPort >= 0) {
      osc.emplace(hub, io,
                  net::ip::udp::endpoint(address, static_cast<unsigned short>(options.oscPort)),
                  allowed);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "miranox-hub: cannot listen on %s port %u: %s\n", options.address.c_str(),
                 options.port, error.what());
    return 2;
  }
  listener->start();
  if (osc) osc->start();

  net::signal_set stop(io, SIGINT, SIGTERM);
  // stop() makes run() return soon after, without waiting for open connections or unanswered
  // commands.
  stop.async_wait([&io](const boost::system::error_code&, int) { io.stop(); });
  // An IPv6 address needs brackets in a URL, or its colons would run into the port: "::1" is
  // printed as "[::1]".
  const std::string host = options.address.find(':') != std::string::npos
                               ? "[" + options.address + "]"
                               : options.address;
  const std::string scheme = tls ? "https://" : "http://";
  std::printf("miranox-hub: screens open %s%s:%u/?screen=NAME\n", scheme.c_str(), host.c_str(),
              listener->port());
  std::printf("miranox-hub: control page %s%s:%u/control\n", scheme.c_str(), host.c_str(),
              listener->port());
  std::printf("miranox-hub: API %s%s:%u/api/v1/screens\n", scheme.c_str(), host.c_str(),
              listener->port());
  if (osc) std::printf("miranox-hub: OSC udp %s:%u\n", host.c_str(), osc->port());
  // Output to a pipe or a file is buffered in blocks, and without this the addresses would stay
  // unseen while the loop runs.
  std::fflush(stdout);
  // A hub on the loopback address is for this machine alone: announced only
  // when the network can reach it.
  std::optional<HubAdvertisement> advertisement;
  if (!net::ip::make_address(options.address).is_loopback()) {
    // The buffer starts out zeroed and gethostname() gets one byte less than its size, so a name
    // cut short still ends in a zero.
    char name[256] = "miranox";
    ::gethostname(name, sizeof name - 1);
    // Uses the port actually bound, so it has to follow the listener. The object stays in scope
    // while the loop runs.
    advertisement.emplace("MIRANOX on " + std::string(name), listener->port(), tls.has_value());
  }
  io.run();
  return 0;
}
