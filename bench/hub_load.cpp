// Load on one miranox-hub: 500 simulated screens, a command to all, idle CPU, memory, hostile
// clients.
//
// usage: hub_load HUB [SCREENS [HOSTILE]]   (defaults 500 and 2000)
//
// Starts the hub on 127.0.0.1, joins SCREENS screens that speak the screen
// protocol (hello, a state every second, an ack for every command), and
// prints: the time from a REST command to all until each screen had it and
// until the hub answered with every ack (median, p99 of 20 commands), the
// hub's CPU while the screens idle for 10 s, its memory per screen, and the
// same command times while HOSTILE connections stay open doing nothing or
// dribbling a request a byte at a time, and while slow clients watch the
// event stream without reading it. Every loop is bounded in count and time.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

struct Screen : std::enable_shared_from_this<Screen> {
  explicit Screen(net::io_context& io) : socket(io), timer(io) {}
  websocket::stream<tcp::socket> socket;
  net::steady_timer timer;
  beast::flat_buffer buffer;
  bool joined = false;
  Clock::time_point lastCommand{};
  std::deque<std::string> out;
  int name = 0;

  void send(std::string text) {
    out.push_back(std::move(text));
    if (out.size() == 1) write();
  }
  void write() {
    auto self = shared_from_this();
    socket.async_write(net::buffer(out.front()), [self](beast::error_code error, std::size_t) {
      if (error) return;
      self->out.pop_front();
      if (!self->out.empty()) self->write();
    });
  }
  void read() {
    auto self = shared_from_this();
    socket.async_read(buffer, [self](beast::error_code error, std::size_t) {
      if (error) return;
      const auto message = nlohmann::json::parse(beast::buffers_to_string(self->buffer.data()));
      self->buffer.consume(self->buffer.size());
      const std::string type = message.value("type", "");
      if (type == "welcome") {
        self->joined = true;
        self->tick();
      } else if (type == "keys") {
        self->lastCommand = Clock::now();
        self->send(nlohmann::json{{"type", "ack"}, {"id", message["id"]}}.dump());
      }
      self->read();
    });
  }
  // A state every second, as a real screen's clock makes one.
  void tick() {
    auto self = shared_from_this();
    timer.expires_after(std::chrono::seconds(1));
    timer.async_wait([self](const boost::system::error_code& error) {
      if (error) return;
      self->send("{\"type\":\"state\",\"state\":{\"second\":" + std::to_string(std::rand() % 60) +
                 ",\"topText\":\"VGA-TV\"}}");
      self->tick();
    });
  }
};

long statusKb(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return 0;
}

// How many descriptors the process holds open: its connections, mostly.
int openDescriptors(pid_t pid) {
  int count = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;
  long user = 0, system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  if (values.empty()) return 0;
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

// POSTs keys to all and returns the ms until the hub answered; each screen's
// own receipt goes to *receipts.
double commandToAll(net::io_context& io, unsigned short port,
                    const std::vector<std::shared_ptr<Screen>>& screens,
                    std::vector<double>* receipts, int* acked) {
  tcp::socket client(io);
  client.connect({net::ip::make_address("127.0.0.1"), port});
  http::request<http::string_body> request(http::verb::post, "/api/v1/screens/all/keys", 11);
  request.set(http::field::host, "127.0.0.1");
  request.body() = "{\"keys\":\"c\"}";
  request.prepare_payload();
  const Clock::time_point sent = Clock::now();
  http::write(client, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  // The screens answer on the same loop: run it until the reply is in.
  bool done = false;
  http::async_read(client, buffer, response, [&](beast::error_code, std::size_t) { done = true; });
  const Clock::time_point deadline = sent + std::chrono::seconds(10);
  while (!done && Clock::now() < deadline) io.run_for(std::chrono::milliseconds(5));
  const double answeredMs = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
  for (const auto& screen : screens) {
    if (screen->lastCommand >= sent)
      receipts->push_back(
          std::chrono::duration<double, std::milli>(screen->lastCommand - sent).count());
  }
  if (done) *acked = static_cast<int>(nlohmann::json::parse(response.body())["acked"].size());
  return answeredMs;
}

void report(const char* what, net::io_context& io, unsigned short port,
            const std::vector<std::shared_ptr<Screen>>& screens) {
  std::vector<double> answered, receipts;
  int acked = 0;
  for (int i = 0; i < 20; ++i) {
    answered.push_back(commandToAll(io, port, screens, &receipts, &acked));
    io.run_for(std::chrono::milliseconds(50));
  }
  std::printf(
      "%s: a command to all %zu screens: each screen had it after %.1f ms median, %.1f ms "
      "p99; every ack in the hub's answer after %.1f ms median, %.1f ms p99 (%d acked in "
      "the last)\n",
      what, screens.size(), percentile(receipts, 0.5), percentile(receipts, 0.99),
      percentile(answered, 0.5), percentile(answered, 0.99), acked);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: hub_load HUB [SCREENS [HOSTILE]]\n");
    return 2;
  }
  const int count = argc > 2 ? std::atoi(argv[2]) : 500;
  const int hostileCount = argc > 3 ? std::atoi(argv[3]) : 2000;
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);

  // The hub on a free port.
  net::io_context io;
  unsigned short port = 0;
  {
    tcp::acceptor probe(io, {net::ip::make_address("127.0.0.1"), 0});
    port = probe.local_endpoint().port();
  }
  const pid_t hub = fork();
  if (hub == 0) {
    const std::string portText = std::to_string(port);
    execl(argv[1], argv[1], "--port", portText.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long baseKb = statusKb(hub, "VmRSS:");

  std::vector<std::shared_ptr<Screen>> screens;
  const Clock::time_point joinStart = Clock::now();
  for (int i = 0; i < count; ++i) {
    auto screen = std::make_shared<Screen>(io);
    screen->name = i;
    screen->socket.next_layer().connect({net::ip::make_address("127.0.0.1"), port});
    screen->socket.handshake("127.0.0.1", "/api/v1/screen");
    screen->send(
        nlohmann::json{{"type", "hello"}, {"screen", "s" + std::to_string(i)}, {"kind", "render"}}
            .dump());
    screen->read();
    screens.push_back(screen);
  }
  const Clock::time_point joinDeadline = Clock::now() + std::chrono::seconds(30);
  auto joined = [&] {
    return std::count_if(screens.begin(), screens.end(), [](const auto& s) { return s->joined; });
  };
  while (joined() < count && Clock::now() < joinDeadline) io.run_for(std::chrono::milliseconds(10));
  std::printf("%ld of %d screens joined in %.2f s\n", static_cast<long>(joined()), count,
              std::chrono::duration<double>(Clock::now() - joinStart).count());
  io.run_for(std::chrono::seconds(2));
  std::printf("hub memory: %ld KiB at start, %ld KiB with the screens: %.1f KiB per screen\n",
              baseKb, statusKb(hub, "VmRSS:"),
              static_cast<double>(statusKb(hub, "VmRSS:") - baseKb) / count);

  const double cpuBefore = cpuSeconds(hub);
  io.run_for(std::chrono::seconds(10));
  std::printf("hub CPU with %d idle screens (a state each every second): %.1f %% of a core\n",
              count, (cpuSeconds(hub) - cpuBefore) * 10.0);

  report("quiet", io, port, screens);

  // Hostile clients: half connect and say nothing, half send half a request
  // a byte at a time.
  std::vector<std::unique_ptr<tcp::socket>> hostile;
  int refused = 0;
  for (int i = 0; i < hostileCount; ++i) {
    auto socket = std::make_unique<tcp::socket>(io);
    boost::system::error_code error;
    socket->connect({net::ip::make_address("127.0.0.1"), port}, error);
    if (error) {
      ++refused;
      continue;
    }
    if (i % 2 == 1) net::write(*socket, net::buffer(std::string("GET / HTTP/1.1\r\nHo")), error);
    hostile.push_back(std::move(socket));
  }
  std::printf("%d hostile connections opened (%d refused outright)\n",
              static_cast<int>(hostile.size()), refused);
  report("with hostile clients", io, port, screens);
  // The hub lets the idle ones go after its request timeout (15 s), and the
  // dribbling ones too, though each sends another byte every half second.
  const Clock::time_point hostileStart = Clock::now();
  int open = static_cast<int>(hostile.size());
  while (open > 0 && Clock::now() - hostileStart < std::chrono::seconds(30)) {
    io.run_for(std::chrono::milliseconds(500));
    open = 0;
    for (std::size_t i = 0; i < hostile.size(); ++i) {
      tcp::socket& socket = *hostile[i];
      char byte;
      boost::system::error_code error;
      socket.non_blocking(true);
      socket.read_some(net::buffer(&byte, 1), error);
      if (error != net::error::would_block) continue;
      ++open;
      if (i % 2 == 1) net::write(socket, net::buffer("s", 1), error);
    }
  }
  std::printf("hostile connections still open %.0f s later: %d; screens still joined: %ld\n",
              std::chrono::duration<double>(Clock::now() - hostileStart).count(), open,
              static_cast<long>(joined()));
  report("after the hostile clients", io, port, screens);

  // Slow clients: watchers of the event stream that never read it, with a
  // small receive buffer, while commands to all make events for them.
  constexpr int kSlowWatchers = 50;
  std::vector<std::unique_ptr<websocket::stream<tcp::socket>>> slow;
  for (int i = 0; i < kSlowWatchers; ++i) {
    auto watcher = std::make_unique<websocket::stream<tcp::socket>>(io);
    boost::system::error_code error;
    watcher->next_layer().open(tcp::v4(), error);
    watcher->next_layer().set_option(net::socket_base::receive_buffer_size(4096), error);
    watcher->next_layer().connect({net::ip::make_address("127.0.0.1"), port}, error);
    if (!error) watcher->handshake("127.0.0.1", "/api/v1/events", error);
    if (!error) slow.push_back(std::move(watcher));
  }
  const long beforeSlowKb = statusKb(hub, "VmRSS:");
  const int beforeSlowFds = openDescriptors(hub) - static_cast<int>(slow.size());
  report("with 50 slow event watchers", io, port, screens);
  // 10 s of the screens' states, 500 events a second for each watcher:
  // more than the hub keeps waiting for one.
  io.run_for(std::chrono::seconds(10));
  report("with 50 slow event watchers, 10 s later", io, port, screens);
  std::printf(
      "slow watchers: %zu joined; the hub's open descriptors: %d before them, %d 10 s "
      "and 40 commands later; hub memory %ld KiB before them, %ld KiB after; screens "
      "still joined: %ld\n",
      slow.size(), beforeSlowFds, openDescriptors(hub), beforeSlowKb, statusKb(hub, "VmRSS:"),
      static_cast<long>(joined()));
  kill(hub, SIGTERM);
  waitpid(hub, nullptr, 0);
  return 0;
}
