// miranox-verify reading the ident's frame numbers through real ffmpeg chains: drops and repeats
// exact.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/files.h"
#include "support/json_reader.h"

namespace {

double number(const JsonValue& report, const char* section, const char* name) {
  const JsonValue* s = report.find(section);
  const JsonValue* v = s ? s->find(name) : nullptr;
  return v && v->type == JsonValue::Type::Number ? std::atof(v->text.c_str()) : -1;
}

std::string text(const JsonValue& report, const char* section, const char* name) {
  const JsonValue* s = report.find(section);
  const JsonValue* v = s ? s->find(name) : nullptr;
  return v && v->type == JsonValue::Type::String ? v->text : "";
}

struct IdentChain {
  const char* name;
  const char* filter;  // ffmpeg's filter options between the render tool and libx264
  const char* encoder;
  int dropped;
  int repeated;
  int frames;  // in the capture
};

// 10 s of 1280x720 at 25 fps with the ident, through a filter and an encoder
// and decoded again, straight from one program to the next.
const IdentChain kChains[] = {
    // A burst of 2 s, longer than the sweep can size.
    {"50 dropped", "-vf \"select='not(between(n,100,149))',setpts=N/25/TB\"", "-crf 28", 50, 0,
     200},
    {"three bursts",
     "-vf \"select='not(between(n,20,20)+between(n,60,66)+between(n,200,229))',setpts=N/25/TB\"",
     "-crf 28", 38, 0, 212},
    // Frame 80 shown 13 times: 12 frames more, none lost.
    {"12 repeated", "-vf loop=loop=12:size=1:start=80,setpts=N/25/TB", "-crf 28", 0, 12, 262},
    // Frames 81..92 replaced by frame 80: the numbers tell that they are
    // lost, where a picture that only moves would call them a freeze.
    {"12 replaced",
     "-filter_complex \"[0]split[a][b];[a][b]freezeframes=first=81:last=92:replace=80\"", "-crf 28",
     12, 12, 250},
    {"scaled to 960x540 at crf 40", "-vf scale=960:540", "-crf 40", 0, 0, 250},
};

class VerifyIdent : public ::testing::TestWithParam<IdentChain> {};

TEST_P(VerifyIdent, CountsEveryFrame) {
  const IdentChain& chain = GetParam();
  ScratchDir scratch("miranox-ident-test");
  ASSERT_FALSE(scratch.path().empty());
  const std::string report = scratch.path("report.json");
  const std::string filter =
      chain.name == std::string("12 repeated")
          ? std::string("-filter_complex \"[0]split[a][b];[a][b]") + chain.filter + "\""
          : std::string("-vf \"") + chain.filter + "\"";
  const std::string command =
      std::string("'") + MIRANOX_RENDER_EXE +
      "' --ident --size 1280x720 --chroma 420 --seconds 10 --start '2024-05-17 10:20:30' "
      "--y4m - | ffmpeg -nostdin -v error -f yuv4mpegpipe -i - " +
      chain.filter + " -c:v libx264 -preset veryfast " + chain.encoder +
      " -pix_fmt yuv420p -f matroska - " + "| ffmpeg -nostdin -v error -i - -f yuv4mpegpipe - | '" +
      MIRANOX_VERIFY_EXE + "' --json - >'" + report + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << command;
  JsonValue r;
  const std::string json = readFile(report);
  ASSERT_TRUE(JsonReader::parse(json, &r)) << command << "\n" << json;
  EXPECT_EQ(text(r, "timing", "source"), "ident");
  EXPECT_EQ(number(r, "timing", "dropped"), chain.dropped);
  EXPECT_EQ(number(r, "timing", "repeated"), chain.repeated);
  EXPECT_EQ(number(r, "timing", "unresolvedGaps"), 0);
  EXPECT_EQ(number(r, "timing", "identFramesRead"), chain.frames);
  if (HasFailure()) ADD_FAILURE() << json;
}

INSTANTIATE_TEST_SUITE_P(Chains, VerifyIdent, ::testing::ValuesIn(kChains),
                         [](const ::testing::TestParamInfo<IdentChain>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

}  // namespace
