// miranox-verify --watch on live inputs: a pipe fed in real time and an MPEG-TS over UDP on
// 127.0.0.1.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/json_reader.h"

namespace {

class VerifyWatch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new ScratchDir("miranox-watch-test");
    const std::string render = std::string("'") + MIRANOX_RENDER_EXE +
                               "' --start '2024-05-17 10:20:30' --seconds 7 --keys t";
    rendered_ = std::system(("cd '" + scratch_->path() + "' && " + render +
                             " --y4m card.y4m --wav card.wav")
                                .c_str()) == 0;
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }

  // Runs a shell command in the scratch folder; its exit status.
  static int shell(const std::string& command) {
    const int raw = std::system(("cd '" + scratch_->path() + "' && " + command).c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  // The JSON lines the watch wrote.
  static std::vector<JsonValue> lines(const std::string& file) {
    std::vector<JsonValue> out;
    std::istringstream in(readFile(scratch_->path(file)));
    for (std::string line; std::getline(in, line);) {
      JsonValue v;
      EXPECT_TRUE(JsonReader::parse(line, &v)) << line;
      out.push_back(v);
    }
    return out;
  }

  static double number(const JsonValue& v, const char* section, const char* name) {
    const JsonValue* s = v.find(section);
    const JsonValue* n = s ? s->find(name) : nullptr;
    return n && n->type == JsonValue::Type::Number ? std::atof(n->text.c_str()) : std::nan("");
  }

  static ScratchDir* scratch_;
  static bool rendered_;
};

ScratchDir* VerifyWatch::scratch_ = nullptr;
bool VerifyWatch::rendered_ = false;

const std::string kVerify = std::string("'") + MIRANOX_VERIFY_EXE + "'";
// The card's sound put 60 ms after its picture by the muxer.
const std::string kLateInputs =
    "ffmpeg -nostdin -v error -re -i card.y4m -itsoffset 0.06 -i card.wav ";

TEST_F(VerifyWatch, APipeInRealTimeGivesALineAnIntervalAndTheTotals) {
  ASSERT_TRUE(rendered_);
  // Bounded by timeout should the watch not end with its input.
  const int status =
      shell(kLateInputs + "-c:v rawvideo -c:a pcm_s16le -f nut - | timeout -s KILL 60 " + kVerify +
            " --watch --json --watch-interval 2 --max-av-offset 80 - >watch.jsonl");
  EXPECT_EQ(status, 0);
  const std::vector<JsonValue> out = lines("watch.jsonl");
  ASSERT_EQ(out.size(), 5u) << readFile(scratch_->path("watch.jsonl"));
  // 7 s in intervals of 2 s: 50, 50, 50 and 25 frames, then the end.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(number(out[i], "interval", "frames"), 50) << i;
  EXPECT_EQ(number(out[3], "interval", "frames"), 25);
  EXPECT_EQ(number(out[3], "total", "frames"), 175);
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_NEAR(number(out[i], "interval", "avOffsetMs"), 60, 1) << i;
    EXPECT_EQ(number(out[i], "interval", "dropped"), 0) << i;
  }
  ASSERT_NE(out[4].find("end"), nullptr);
  EXPECT_NEAR(number(out[4], "total", "avOffsetMs"), 60, 1);
  EXPECT_EQ(number(out[4], "total", "framesWithCard"), 175);
}

TEST_F(VerifyWatch, AUdpStreamIsWatchedUntilStoppedAndItsBoundsJudged) {
  ASSERT_TRUE(rendered_);
  // A free port on 127.0.0.1, told by the system.
  const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(probe, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t size = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  const std::string port = std::to_string(ntohs(address.sin_port));
  ::close(probe);
  // The watch listens first; the sender then streams 7 s in real time; the
  // watch is stopped by SIGTERM a second after, and must end with its totals
  // and the status of its bounds (the sound is 60 ms late: past 5 ms).
  const std::string url = "udp://127.0.0.1:" + port;
  const int status =
      shell("(" + kVerify + " --watch --json --max-av-offset 5 '" + url +
            "' >udp.jsonl 2>udp.err & watch=$!; sleep 1; " + kLateInputs +
            "-c:v mpeg2video -q:v 2 -c:a mp2 -f mpegts '" + url +
            "?pkt_size=1316'; sleep 1; kill -TERM $watch; " +
            "for i in $(seq 50); do kill -0 $watch 2>/dev/null || break; sleep 0.2; done; " +
            "kill -KILL $watch 2>/dev/null; wait $watch)");
  EXPECT_EQ(status, 1) << readFile(scratch_->path("udp.err"));
  const std::vector<JsonValue> out = lines("udp.jsonl");
  ASSERT_GE(out.size(), 2u) << readFile(scratch_->path("udp.err"));
  const JsonValue& end = out.back();
  ASSERT_NE(end.find("end"), nullptr) << readFile(scratch_->path("udp.jsonl"));
  EXPECT_GT(number(end, "total", "framesWithCard"), 150);
  EXPECT_NEAR(number(end, "total", "avOffsetMs"), 60, 1);
  const JsonValue* failures = end.find("failures");
  ASSERT_TRUE(failures && !failures->items.empty());
}

}  // namespace
