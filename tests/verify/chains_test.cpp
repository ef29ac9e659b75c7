// miranox-verify on real ffmpeg chains: each chain's effect on the card must show in the report.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <regex>
#include <set>
#include <string>

#include "support/files.h"
#include "support/json_reader.h"

namespace {

// Short captures made once: the card with the time signal (and its
// sound; 4 s, and 8 s for a line through its tones), the card with the
// video speed panel's sweep running, and a longer sweep in BT.709 as the
// render tool sends high definition.
class Captures {
 public:
  static const Captures& get() {
    static const Captures captures;
    return captures;
  }
  ScratchDir scratch{"miranox-verify-test"};
  const std::string& dir = scratch.path();
  bool ok = false;

 private:
  Captures() {
    if (dir.empty()) return;
    const std::string render =
        std::string("'") + MIRANOX_RENDER_EXE + "' --start '2024-05-17 10:20:30' --seconds 4";
    ok = std::system(("cd '" + dir + "' && " + render +
                      " --keys t --y4m card.y4m --wav card.wav && " + render +
                      " --keys v --y4m sweep.y4m && " + render +
                      " --seconds 10 --keys v --matrix bt709 --y4m sweep709.y4m && " + render +
                      " --seconds 6 --keys 'v t' --y4m panel.y4m && " + render +
                      " --seconds 6 --keys v --fps 50 --y4m sweep50.y4m && " + render +
                      " --seconds 8 --keys t --y4m card8.y4m --wav card8.wav")
                         .c_str()) == 0;
  }
};

struct Outcome {
  int status = -1;
  JsonValue report;
};

double number(const JsonValue& report, std::initializer_list<const char*> path) {
  const JsonValue* v = &report;
  for (const char* name : path) {
    v = v->find(name);
    if (v == nullptr) return std::nan("");
  }
  return v->type == JsonValue::Type::Number ? std::atof(v->text.c_str()) : std::nan("");
}

std::string text(const JsonValue& report, const char* section, const char* name) {
  const JsonValue* s = report.find(section);
  const JsonValue* v = s ? s->find(name) : nullptr;
  return v && v->type == JsonValue::Type::String ? v->text : "";
}

// A line of the report ("levels", "a/v offset"), or an empty object.
const JsonValue& line(const JsonValue& report, const char* name) {
  static const JsonValue kNone;
  const JsonValue* lines = report.find("lines");
  if (lines == nullptr) return kNone;
  for (const JsonValue& row : lines->items) {
    const JsonValue* n = row.find("line");
    if (n && n->text == name) return row;
  }
  return kNone;
}

std::string verdict(const JsonValue& report, const char* name) {
  const JsonValue* v = line(report, name).find("verdict");
  return v ? v->text : "";
}

std::string note(const JsonValue& report, const char* name) {
  const JsonValue* v = line(report, name).find("note");
  return v ? v->text : "";
}

double modulation(const JsonValue& report, std::size_t group) {
  const JsonValue* s = report.find("sharpness");
  const JsonValue* m = s ? s->find("modulation") : nullptr;
  return m && group < m->items.size() ? std::atof(m->items[group].text.c_str()) : std::nan("");
}

// What every report must read like, whatever the chain: each line has a
// figure, an expected value beside it and one word of the fixed set as its
// verdict, no figure says "-0.0", and the exit status is 1 exactly when a
// line is FAIL.
void expectLinesReadRight(const JsonValue& r, int status) {
  const JsonValue* lines = r.find("lines");
  ASSERT_NE(lines, nullptr);
  static const std::set<std::string> kWords = {"ok", "warn", "FAIL", "unmeasured", "info"};
  static const std::regex kSignedZero("-0\\.?0*([^0-9.]|$)");
  bool failed = false;
  for (const JsonValue& row : lines->items) {
    const std::string name = row.find("line") ? row.find("line")->text : "";
    for (const char* field : {"figure", "expected", "verdict", "note"}) {
      ASSERT_NE(row.find(field), nullptr) << name << " has no " << field;
    }
    const std::string& word = row.find("verdict")->text;
    EXPECT_TRUE(kWords.count(word)) << name << ": '" << word << "'";
    EXPECT_FALSE(row.find("expected")->text.empty()) << name;
    EXPECT_FALSE(std::regex_search(row.find("figure")->text, kSignedZero))
        << name << ": " << row.find("figure")->text;
    failed = failed || word == "FAIL";
  }
  if (status == 0 || status == 1) {
    EXPECT_EQ(status == 1, failed);
  }
}

struct Chain {
  const char* name;
  // Shell commands run in the captures' folder: they turn card.y4m,
  // card.wav or sweep.y4m into in.y4m and in.wav.
  const char* commands;
  const char* verifyArgs;
  int status;
  std::function<void(const JsonValue&)> check;
};

void expectPlacement(const JsonValue& r, double scaleX, double scaleY, double offsetX,
                     double offsetY) {
  EXPECT_NEAR(number(r, {"geometry", "scaleX"}), scaleX, 0.003);
  EXPECT_NEAR(number(r, {"geometry", "scaleY"}), scaleY, 0.003);
  EXPECT_NEAR(number(r, {"geometry", "offsetX"}), offsetX, 0.3);
  EXPECT_NEAR(number(r, {"geometry", "offsetY"}), offsetY, 0.3);
}

void expectWhole(const JsonValue& r) {
  for (const char* edge : {"left", "right", "top", "bottom"}) {
    EXPECT_EQ(number(r, {"geometry", "cut", edge}), 0) << edge;
  }
}

#define FF "ffmpeg -nostdin -v error -y "
#define Y4M " -f yuv4mpegpipe in.y4m"

// clang-format off
const Chain kChains[] = {
  {"none", "cp card.y4m in.y4m && cp card.wav in.wav", "--max-av-offset 1 --max-dropped 0", 0,
   [](const JsonValue& r) {
     expectPlacement(r, 1, 1, 0, 0);
     expectWhole(r);
     // As sent: no line warns or fails.
     for (const JsonValue& row : r.find("lines")->items) {
       EXPECT_NE(row.find("verdict")->text, "warn") << row.find("line")->text;
       EXPECT_NE(row.find("verdict")->text, "FAIL") << row.find("line")->text;
     }
     EXPECT_NEAR(number(r, {"levels", "black"}), 16, 0.5);
     EXPECT_NEAR(number(r, {"levels", "white"}), 235, 0.5);
     for (std::size_t g = 0; g < 5; ++g) EXPECT_NEAR(modulation(r, g), 1.0, 0.01) << "group " << g;
     EXPECT_EQ(text(r, "chroma", "subsampling"), "4:4:4");
     EXPECT_EQ(text(r, "matrix", "measured"), "BT.601");
     EXPECT_EQ(number(r, {"timing", "dropped"}), 0);
     EXPECT_EQ(number(r, {"timing", "repeated"}), 0);
     EXPECT_NEAR(number(r, {"timing", "measuredFps"}), 25, 0.01);
     EXPECT_NEAR(number(r, {"av", "offsetMs"}), 0, 1);
   }},
  {"libx264 crf 18", FF "-i card.y4m -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p e.mkv && " FF "-i e.mkv" Y4M, "", 0,
   [](const JsonValue& r) {
     expectPlacement(r, 1, 1, 0, 0);
     EXPECT_GT(modulation(r, 4), 0.95);
     EXPECT_EQ(text(r, "chroma", "subsampling"), "4:2:0");
   }},
  {"libx264 crf 45", FF "-i card.y4m -c:v libx264 -preset veryfast -crf 45 -pix_fmt yuv420p e.mkv && " FF "-i e.mkv" Y4M, "", 0,
   [](const JsonValue& r) {
     expectPlacement(r, 1, 1, 0, 0);
     // The finest gratings fall with the rate (above 0.95 at crf 18).
     EXPECT_LT(modulation(r, 4), 0.92);
     // Luma blurred as much as chroma across: still no finer chroma than
     // the file's planes carry.
     EXPECT_EQ(text(r, "chroma", "subsampling"), "4:2:0");
   }},
  {"libx264 crf 35", FF "-i card.y4m -c:v libx264 -preset veryfast -crf 35 -pix_fmt yuv420p e.mkv && " FF "-i e.mkv" Y4M, "", 0,
   [](const JsonValue& r) { EXPECT_EQ(text(r, "chroma", "subsampling"), "4:2:0"); }},
  {"4:2:0 and back to 4:4:4", FF "-i card.y4m -vf format=yuv420p,format=yuv444p" Y4M, "", 0,
   [](const JsonValue& r) {
     EXPECT_EQ(text(r, "chroma", "file"), "4:4:4");
     EXPECT_EQ(text(r, "chroma", "subsampling"), "4:2:0");
   }},
  {"1280x960 neighbour", FF "-i card.y4m -vf scale=1280:960:flags=neighbor" Y4M, "", 0,
   [](const JsonValue& r) {
     expectPlacement(r, 2, 2, 0, 0);
     EXPECT_GT(modulation(r, 4), 0.98);
     // The scaler kept the card's BT.601 in a frame of 960 lines, which a
     // player decodes as BT.709.
     EXPECT_EQ(text(r, "matrix", "measured"), "BT.601");
     EXPECT_EQ(text(r, "matrix", "expected"), "BT.709");
   }},
  {"1280x960 bilinear", FF "-i card.y4m -vf scale=1280:960:flags=bilinear -pix_fmt yuv420p" Y4M, "", 0,
   [](const JsonValue& r) {
     expectPlacement(r, 2, 2, 0, 0);
     EXPECT_LT(modulation(r, 4), 0.7);
     EXPECT_GT(modulation(r, 0), 0.95);
     // Twice the card's size, 4:2:0 planes still carry a chroma sample for
     // every card pixel: nothing for the chain to answer for.
     EXPECT_EQ(text(r, "chroma", "file"), "4:2:0");
     EXPECT_EQ(text(r, "chroma", "expected"), "4:4:4");
     EXPECT_EQ(text(r, "chroma", "subsampling"), "4:4:4");
   }},
  {"960x480 square pixels", FF "-i card.y4m -vf scale=960:480,setsar=1" Y4M, "", 0,
   [](const JsonValue& r) {
     expectPlacement(r, 1.5, 1, 0, 0);
     EXPECT_NEAR(number(r, {"geometry", "aspect"}), 1.5, 0.005);
   }},
  // 4:3 in 576 lines: the pixel aspect the header gives makes it square.
  {"720x576 A16:15", FF "-i card.y4m -vf scale=720:576,setsar=16/15" Y4M, "", 0,
   [](const JsonValue& r) {
     EXPECT_NEAR(number(r, {"geometry", "aspect"}), 1, 0.005);
     EXPECT_EQ(verdict(r, "scale"), "ok");
   }},
  {"702 in 720 A59:54", FF "-i card.y4m -vf scale=702:576,pad=720:576:9:0,setsar=59/54" Y4M, "", 0,
   [](const JsonValue& r) { EXPECT_NEAR(number(r, {"geometry", "aspect"}), 1, 0.005); }},
  {"720x576 square pixels", FF "-i card.y4m -vf scale=720:576,setsar=1" Y4M, "", 0,
   [](const JsonValue& r) {
     EXPECT_NEAR(number(r, {"geometry", "aspect"}), 0.9375, 0.005);
     EXPECT_EQ(verdict(r, "scale"), "warn");
     EXPECT_NE(note(r, "scale").find("too narrow"), std::string::npos);
   }},
  {"limited decoded as full", FF "-i card.y4m -vf scale=in_range=full:out_range=limited" Y4M, "", 0,
   [](const JsonValue& r) {
     EXPECT_EQ(text(r, "levels", "fault"), "lifted");
     EXPECT_EQ(verdict(r, "levels"), "warn");
     EXPECT_NE(note(r, "levels").find("limited range read as full"), std::string::npos);
     // The curve between the ends is the card's.
     EXPECT_EQ(verdict(r, "grey steps"), "ok");
     EXPECT_NEAR(number(r, {"levels", "black"}), 16 + 16 * 219 / 255.0, 1);
     EXPECT_NEAR(number(r, {"levels", "white"}), 16 + 235 * 219 / 255.0, 1);
   }},
  // A bent curve keeps black and white: the steps between say it.
  {"gamma 1.3", FF "-i card.y4m -vf \"lutyuv=y='clip(16+219*pow(max(val-16\\,0)/219\\,1.3)\\,16\\,235)'\"" Y4M, "", 0,
   [](const JsonValue& r) {
     EXPECT_EQ(verdict(r, "levels"), "ok");
     EXPECT_TRUE(r.find("levels")->find("nonlinear")->boolean);
     EXPECT_NEAR(number(r, {"levels", "gamma"}), 1.3, 0.05);
     EXPECT_EQ(verdict(r, "grey steps"), "warn");
     EXPECT_NE(note(r, "grey steps").find("nonlinear"), std::string::npos);
     // The bent luma fits neither matrix, and the verdict says so.
     EXPECT_FALSE(r.find("matrix")->find("fits")->boolean);
     EXPECT_EQ(verdict(r, "matrix"), "warn");
   }},
  // Contrast and brightness: neither range misread, so no such cause named.
  {"contrast 1.2, brightness +0.05", FF "-i card.y4m -vf eq=contrast=1.2:brightness=0.05" Y4M, "", 0,
   [](const JsonValue& r) {
     EXPECT_EQ(text(r, "levels", "fault"), "off");
     EXPECT_EQ(verdict(r, "levels"), "warn");
     EXPECT_NE(note(r, "levels").find("gain 1.1"), std::string::npos) << note(r, "levels");
     EXPECT_EQ(note(r, "levels").find("range"), std::string::npos) << note(r, "levels");
   }},
  // The bars' chroma as a vectorscope shows it.
  {"hue +20 degrees", FF "-i card.y4m -vf hue=h=20" Y4M, "--max-hue-error 3", 1,
   [](const JsonValue& r) { EXPECT_NEAR(number(r, {"colour", "hueErrorDeg"}), 20, 1); }},
  {"saturation 0.5", FF "-i card.y4m -vf hue=s=0.5 -pix_fmt yuv420p" Y4M,
   "--max-hue-error 3 --max-saturation-error 5", 1,
   [](const JsonValue& r) {
     EXPECT_NEAR(number(r, {"colour", "hueErrorDeg"}), 0, 1);
     EXPECT_NEAR(number(r, {"colour", "saturationPct"}), 50, 2);
   }},
  {"chroma 2 px late", FF "-i card.y4m -vf \"geq=lum='lum(X,Y)':cb='cb(X-2,Y)':cr='cr(X-2,Y)'\"" Y4M,
   "--max-chroma-delay 0.5", 1,
   [](const JsonValue& r) { EXPECT_NEAR(number(r, {"colour", "chromaDelayPx"}), 2, 0.3); }},
  {"heavy noise", FF "-i card.y4m -vf noise=alls=20:allf=t" Y4M, "--min-snr 30", 1,
   [](const JsonValue& r) { EXPECT_NEAR(number(r, {"noise", "snrDb"}), 25.7, 1.5); }},
  {"BT.709 decoded as BT.601", FF "-i card.y4m -vf scale=in_color_matrix=bt601:out_color_matrix=bt709" Y4M, "", 0,
   [](const JsonValue& r) {
     EXPECT_EQ(text(r, "matrix", "measured"), "BT.709");
     EXPECT_EQ(verdict(r, "levels"), "ok");
     EXPECT_EQ(verdict(r, "matrix"), "warn");
   }},
  // A three-tap blur turns the one-pixel bars' contrast round: no
  // modulation is left, and none is below nothing.
  {"avgblur 3x3", FF "-i card.y4m -vf avgblur=sizeX=1:sizeY=1" Y4M, "", 0,
   [](const JsonValue& r) {
     EXPECT_EQ(modulation(r, 4), 0);
     EXPECT_NE(line(r, "sharpness").find("figure")->text.find("1:0.00"), std::string::npos);
     EXPECT_EQ(verdict(r, "sharpness"), "warn");
   }},
  // One tone in the sound: offset told, drift not, and a bound on the drift
  // fails for want of it.
  {"one tone", "cp card.y4m in.y4m && " FF "-i card.wav -t 1.6 in.wav", "--max-drift 1", 1,
   [](const JsonValue& r) {
     EXPECT_NE(line(r, "a/v offset").find("figure")->text.find("1 tone)"), std::string::npos);
     EXPECT_EQ(verdict(r, "a/v drift"), "FAIL");
     EXPECT_NE(note(r, "a/v drift").find("fewer than three tones"), std::string::npos);
   }},
  {"adelay=40", "cp card.y4m in.y4m && " FF "-i card.wav -af adelay=40 in.wav", "--max-av-offset 5", 1,
   [](const JsonValue& r) {
     EXPECT_NEAR(number(r, {"av", "offsetMs"}), 40, 2);
     EXPECT_GE(number(r, {"av", "tonesMatched"}), 3);
   }},
  // Sound played 0.5 % fast: the offset is a line, 5000 ppm or -298.5 ms a
  // minute, not a mean with a wide spread.
  {"atempo=1.005", "cp card.y4m in.y4m && " FF "-i card.wav -af atempo=1.005 in.wav", "--max-drift 10", 1,
   [](const JsonValue& r) {
     EXPECT_NEAR(number(r, {"av", "driftMsPerMinute"}), -298.5, 15);
     EXPECT_NEAR(number(r, {"av", "driftPpm"}), -4975, 250);
   }},
  // One second's digit shown a frame late (its first frame a copy of the
  // one before) puts one tone a frame off: the line through the others
  // stays flat.
  {"one digit a frame late", "cp card8.wav in.wav && " FF "-i card8.y4m -filter_complex \"[0]split[a][b];[a][b]freezeframes=first=75:last=75:replace=74\"" Y4M,
   "--max-drift 20", 0,
   [](const JsonValue& r) {
     EXPECT_NEAR(number(r, {"av", "driftMsPerMinute"}), 0, 1);
     EXPECT_NEAR(number(r, {"av", "startMs"}), 0, 1);
   }},
  {"one frame dropped, one repeated",
   FF "-i sweep.y4m -vf \"select='not(eq(n,50))',setpts=N/25/TB,loop=loop=1:size=1:start=75,setpts=N/25/TB\"" Y4M,
   "--max-dropped 1 --max-repeated 1", 0,
   [](const JsonValue& r) {
     EXPECT_EQ(text(r, "timing", "source"), "sweep");
     EXPECT_EQ(number(r, {"timing", "dropped"}), 1);
     EXPECT_EQ(number(r, {"timing", "repeated"}), 1);
     const JsonValue* events = r.find("timing")->find("events");
     ASSERT_TRUE(events && events->items.size() == 2);
     EXPECT_EQ(events->items[0].find("kind")->text, "dropped");
     EXPECT_EQ(number(events->items[0], {"frame"}), 50);  // the frame after the gap
     EXPECT_EQ(events->items[1].find("kind")->text, "repeated");
     EXPECT_EQ(number(events->items[1], {"frame"}), 75);  // the copy of frame 74
     // The bounds hold; the events are a line of their own, not a verdict.
     EXPECT_EQ(verdict(r, "dropped"), "ok");
     EXPECT_EQ(verdict(r, "repeated"), "ok");
     EXPECT_EQ(verdict(r, "events"), "info");
     // Whole frames lost or shown twice are counted above, not as judder:
     // the times keep to the beat within the sweep's step of 11 ms.
     EXPECT_LT(number(r, {"timing", "judderMs"}), 12);
   }},
  {"BT.709 sweep, five frames dropped",
   FF "-i sweep709.y4m -vf \"select='not(between(n,60,64))',setpts=N/25/TB\"" Y4M, "--max-dropped 0", 1,
   [](const JsonValue& r) {
     EXPECT_EQ(text(r, "timing", "source"), "sweep");
     EXPECT_EQ(number(r, {"timing", "dropped"}), 5);
     EXPECT_EQ(number(r, {"timing", "repeated"}), 0);
   }},
  // Bursts longer than the sweep's turn (about 460 ms, 11.55 frames) are
  // sized from the runs of frames on either side, not modulo the turn.
#define BURST(from, to, lost)                                                              \
  {"burst of " #lost " frames dropped",                                                    \
   FF "-i sweep709.y4m -vf \"select='not(between(n," #from "," #to "))',setpts=N/25/TB\"" Y4M, \
   "--max-dropped 0", 1, [](const JsonValue& r) {                                          \
     EXPECT_EQ(number(r, {"timing", "dropped"}), lost);                                    \
     EXPECT_EQ(number(r, {"timing", "unresolvedGaps"}), 0);                                \
   }}
  BURST(80, 91, 12),
  BURST(80, 102, 23),
  BURST(80, 104, 25),
  BURST(70, 119, 50),
#undef BURST
  // A second frozen on the sweep: the frames stand for the time that
  // passed, so none is lost; the freeze is one span.
  {"one second frozen",
   "ffmpeg -nostdin -v error -y -i sweep709.y4m -filter_complex \"[0]split[a][b];[a][b]freezeframes=first=81:last=105:replace=80\"" Y4M,
   "--max-dropped 0", 0,
   [](const JsonValue& r) {
     EXPECT_EQ(number(r, {"timing", "dropped"}), 0);
     EXPECT_EQ(number(r, {"timing", "repeated"}), 25);
     const JsonValue* freezes = r.find("timing")->find("freezes");
     ASSERT_TRUE(freezes && freezes->items.size() == 1);
     EXPECT_EQ(number(freezes->items[0], {"frame"}), 81);
     EXPECT_EQ(number(freezes->items[0], {"frames"}), 25);
   }},
  // The clock blank under the panel and back when it closes: the seconds
  // after it are timed, the frames under it are not lost.
  {"clock back after a panel", "cp panel.y4m in.y4m", "--max-dropped 0", 0,
   [](const JsonValue& r) {
     EXPECT_EQ(text(r, "timing", "source"), "seconds");
     EXPECT_NEAR(number(r, {"timing", "measuredFps"}), 25, 0.01);
   }},
  {"clock back, then five frames dropped",
   FF "-i panel.y4m -vf \"select='not(between(n,110,114))',setpts=N/25/TB\"" Y4M, "--max-dropped 4", 1,
   [](const JsonValue& r) { EXPECT_EQ(number(r, {"timing", "dropped"}), 5); }},
  // Black frames are a span of their own, on the clock and on the sweep.
  {"two seconds of black", FF "-i card.y4m -vf \"drawbox=enable='between(n,30,79)':color=black:t=fill\"" Y4M,
   "--max-black 1000", 1,
   [](const JsonValue& r) {
     EXPECT_EQ(number(r, {"stream", "framesWithCard"}), 50);
     const JsonValue* black = r.find("timing")->find("black");
     ASSERT_TRUE(black && black->items.size() == 1);
     EXPECT_EQ(number(black->items[0], {"frame"}), 30);
     EXPECT_EQ(number(black->items[0], {"ms"}), 2000);
     EXPECT_EQ(r.find("failures")->items.size(), 1u);
   }},
  {"13 black frames on the sweep", FF "-i sweep709.y4m -vf \"drawbox=enable='between(n,80,92)':color=black:t=fill\"" Y4M,
   "--max-dropped 0 --max-repeated 0 --max-black 1000", 0,
   [](const JsonValue& r) {
     EXPECT_EQ(number(r, {"timing", "dropped"}), 0);
     EXPECT_EQ(number(r, {"timing", "blackFrames"}), 13);
   }},
  // A capture at a higher rate than the card: its frames shown twice, or
  // one in six twice, is a cadence, not frames lost or repeated.
  {"doubled to 50 fps", FF "-i sweep709.y4m -vf fps=50" Y4M, "--max-dropped 0 --max-repeated 0 --max-freeze 0", 0,
   [](const JsonValue& r) {
     EXPECT_EQ(text(r, "timing", "cadence"), "2:2");
     EXPECT_NEAR(number(r, {"timing", "cardFps"}), 25, 0.01);
   }},
  {"25 to 29.97 fps", FF "-i sweep709.y4m -vf fps=30000/1001" Y4M, "--max-dropped 0 --max-repeated 0", 0,
   [](const JsonValue& r) { EXPECT_EQ(text(r, "timing", "cadence"), "6:5"); }},
  // Rate changes that blend neighbouring frames: every frame, or only those
  // that would be shown twice. None is lost; frames removed after the
  // change are counted against its beat.
  {"25 to 29.97 blended by framerate", FF "-i sweep709.y4m -vf framerate=fps=30000/1001" Y4M,
   "--max-dropped 0 --max-repeated 0", 0,
   [](const JsonValue& r) {
     EXPECT_EQ(text(r, "timing", "cadence"), "blended");
     EXPECT_NEAR(number(r, {"timing", "cardFps"}), 25, 0.01);
   }},
  {"25 to 29.97, tblend", FF "-i sweep709.y4m -vf fps=30000/1001,tblend=all_mode=average" Y4M,
   "--max-dropped 0 --max-repeated 0", 0,
   [](const JsonValue& r) { EXPECT_EQ(text(r, "timing", "cadence"), "blended"); }},
  {"blended, then five frames dropped",
   FF "-i sweep709.y4m -vf \"framerate=fps=30000/1001,select='not(between(n,120,124))',setpts=N/(30000/1001)/TB\"" Y4M,
   "--max-dropped 3", 1,
   [](const JsonValue& r) {
     EXPECT_EQ(text(r, "timing", "cadence"), "blended");
     // Five frames of 29.97 are 4.2 of the card's.
     EXPECT_GE(number(r, {"timing", "dropped"}), 4);
     EXPECT_LE(number(r, {"timing", "dropped"}), 5);
   }},
  // 50 frames a second woven into 25 interlaced: each field read alone,
  // 20 ms apart; the frames are timed by their first field.
#define WOVEN(mode, order, tag, picture)                                                           \
  {"interlaced " order,                                                                            \
   FF "-i sweep50.y4m -vf \"tinterlace=mode=" mode ",setfield=" tag ",select='not(between(n,70,72))',setpts=N/25/TB\"" Y4M, \
   "--max-dropped 3", 0, [](const JsonValue& r) {                                                  \
     EXPECT_EQ(text(r, "interlace", "picture"), picture);                                          \
     EXPECT_NEAR(number(r, {"interlace", "fieldIntervalMs"}), 20, 1);                              \
     EXPECT_EQ(number(r, {"timing", "dropped"}), 3);                                               \
   }}
  WOVEN("interleave_top", "top first", "tff", "interlaced, top first"),
  WOVEN("interleave_bottom", "bottom first", "bff", "interlaced, bottom first"),
#undef WOVEN
  // ffmpeg's interlace filter low-passes each line with its neighbours,
  // which belong to the other field: where the sweep's runs meet, the whole
  // frame then passes for a state; its first field times it.
  {"interlace filter, low-passed", FF "-i sweep50.y4m -vf interlace=scan=tff" Y4M, "--max-dropped 0", 0,
   [](const JsonValue& r) {
     EXPECT_EQ(text(r, "interlace", "picture"), "interlaced, top first");
     EXPECT_EQ(number(r, {"timing", "dropped"}), 0);
     EXPECT_EQ(number(r, {"timing", "unresolvedGaps"}), 0);
   }},
  // Blurred past reading the clock: the frames cannot be timed, so bounds
  // on them cannot hold.
  {"timing unreadable fails its bounds", FF "-i card.y4m -vf gblur=sigma=3" Y4M,
   "--max-dropped 0 --max-repeated 0", 1,
   [](const JsonValue& r) { EXPECT_EQ(text(r, "timing", "source"), "none"); }},
  {"crop 16 a side, pad to 720x576", FF "-i card.y4m -vf crop=608:448,pad=720:576:56:64" Y4M, "--max-cut 20", 0,
   [](const JsonValue& r) {
     expectPlacement(r, 1, 1, 40, 48);
     for (const char* edge : {"left", "right", "top", "bottom"}) {
       EXPECT_NEAR(number(r, {"geometry", "cut", edge}), 16, 0.5) << edge;
     }
   }},
  // The card's outline matches either way up; the inside does not.
  {"vflip", FF "-i card.y4m -vf vflip -frames:v 30" Y4M, "", 3,
   [](const JsonValue& r) { EXPECT_EQ(r.find("orientation")->text, "flipped top to bottom"); }},
  {"hflip", FF "-i card.y4m -vf hflip -frames:v 30" Y4M, "", 3,
   [](const JsonValue& r) { EXPECT_EQ(r.find("orientation")->text, "mirrored left to right"); }},
  {"turned half round", FF "-i card.y4m -vf vflip,hflip -frames:v 30" Y4M, "", 3,
   [](const JsonValue& r) { EXPECT_EQ(r.find("orientation")->text, "turned half round"); }},
  // Turned by a degree or two about the frame's middle: the measures, made
  // on the card's rows and columns, cannot take it; the angle is named.
  {"rotate 1 degree", FF "-i card.y4m -vf rotate=1*PI/180 -frames:v 30" Y4M, "", 3,
   [](const JsonValue& r) { EXPECT_EQ(r.find("orientation")->text, "turned 1.0 degrees clockwise"); }},
  {"rotate -2 degrees, pillarboxed", FF "-i card.y4m -vf scale=1440:1080,pad=1920:1080:240:0,rotate=-2*PI/180 -frames:v 30" Y4M, "", 3,
   [](const JsonValue& r) { EXPECT_EQ(r.find("orientation")->text, "turned 2.0 degrees anticlockwise"); }},
  {"no card", FF "-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 10 -pix_fmt yuv420p" Y4M, "", 3,
   [](const JsonValue& r) {
     EXPECT_EQ(number(r, {"stream", "frames"}), 10);
     ASSERT_NE(r.find("card"), nullptr);
     EXPECT_EQ(r.find("card")->type, JsonValue::Type::Null);
   }},
};
// clang-format on

void PrintTo(const Chain& chain, std::ostream* out) { *out << chain.name; }

class VerifyChain : public ::testing::TestWithParam<Chain> {};

TEST_P(VerifyChain, ReportsWhatTheChainDid) {
  const Captures& captures = Captures::get();
  ASSERT_TRUE(captures.ok) << "the captures could not be rendered";
  const Chain& chain = GetParam();
  const std::string& dir = captures.dir;
  std::system(("rm -f '" + dir + "/in.y4m' '" + dir + "/in.wav'").c_str());
  ASSERT_EQ(std::system(("cd '" + dir + "' && " + chain.commands).c_str()), 0) << chain.commands;
  const std::string wav = access((dir + "/in.wav").c_str(), F_OK) == 0 ? " in.wav" : "";
  const std::string command = "cd '" + dir + "' && '" + MIRANOX_VERIFY_EXE + "' --json " +
                              chain.verifyArgs + " in.y4m" + wav + " >report.json";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), chain.status) << command;
  if (!chain.check) return;
  const std::string json = readFile(dir + "/report.json");
  JsonValue report;
  ASSERT_TRUE(JsonReader::parse(json, &report)) << json;
  expectLinesReadRight(report, WEXITSTATUS(raw));
  chain.check(report);
  if (HasFailure()) ADD_FAILURE() << "report: " << json;
}

// A case's name with everything but letters and digits as '_'.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* c = info.param.name; *c != '\0'; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Chains, VerifyChain, ::testing::ValuesIn(kChains), caseName<Chain>);

// Captures in containers, read with their timestamps: the offset must be
// what the timestamps and the sound say. The reference is made apart from
// the verifier's container reading: the first frame's time of each stream
// as ffprobe gives it, and the sound decoded by ffmpeg to a WAV of its own
// (starting at its first sample) measured against the card's video.
struct ContainerChain {
  const char* name;
  const char* commands;  // make `file` from card.y4m and card.wav
  const char* file;      // what the verifier reads ("-": in.nut on standard input)
  double delayMs;        // the sound's delay put in by the chain
  int dropped = 0;       // frames the chain took out
};

#define AV_IN FF "-i card.y4m -i card.wav "
#define AV_LATE FF "-i card.y4m -itsoffset 0.06 -i card.wav "
#define X264 " -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p -c:a aac "

// clang-format off
const ContainerChain kContainerChains[] = {
  {"mp4 x264 aac",           AV_IN X264 "in.mp4",                                   "in.mp4", 0},
  {"mp4 x264 aac late",      AV_LATE X264 "in.mp4",                                 "in.mp4", 60},
  {"mkv x264 aac",           AV_IN X264 "in.mkv",                                   "in.mkv", 0},
  {"mkv x264 aac late",      AV_LATE X264 "in.mkv",                                 "in.mkv", 60},
  {"ts mpeg2video mp2",      AV_IN "-c:v mpeg2video -q:v 3 -c:a mp2 in.ts",         "in.ts", 0},
  {"ts mpeg2video mp2 late", AV_LATE "-c:v mpeg2video -q:v 3 -c:a mp2 in.ts",       "in.ts", 60},
  {"mov prores pcm",         AV_IN "-c:v prores -pix_fmt yuv422p10le -c:a pcm_s16le in.mov", "in.mov", 0},
  {"mxf mpeg2video pcm",     AV_IN "-c:v mpeg2video -q:v 3 -pix_fmt yuv422p -c:a pcm_s16le in.mxf", "in.mxf", 0},
  {"nut on a pipe late",     AV_LATE "-c:v rawvideo -c:a pcm_s16le in.nut",         "-", 60},
  // Five frames taken out, the others keeping their times: the sound after
  // the gap is still on time, and the frames are counted lost.
  {"mkv frames cut out",     AV_IN "-vf \"select='not(between(n,30,34))'\" -fps_mode vfr" X264 "in.mkv", "in.mkv", 0, 5},
};
// clang-format on
#undef X264
#undef AV_LATE
#undef AV_IN

void PrintTo(const ContainerChain& chain, std::ostream* out) { *out << chain.name; }

class VerifyContainer : public ::testing::TestWithParam<ContainerChain> {};

TEST_P(VerifyContainer, MeasuresTheOffsetTheTimestampsAndTheSoundGive) {
  const Captures& captures = Captures::get();
  ASSERT_TRUE(captures.ok) << "the captures could not be rendered";
  const ContainerChain& chain = GetParam();
  const std::string& dir = captures.dir;
  ASSERT_EQ(std::system(("cd '" + dir + "' && " + chain.commands).c_str()), 0) << chain.commands;
  const std::string media = *chain.file == '-' ? "in.nut" : chain.file;
  const std::string probe =
      "ffprobe -v error -read_intervals %+#1 -show_entries "
      "frame=best_effort_timestamp_time -of csv=p=0 -select_streams ";
  ASSERT_EQ(std::system(("cd '" + dir + "' && " + probe + "v " + media + " >tv.txt && " + probe +
                         "a " + media + " >ta.txt && " FF "-i " + media +
                         " -map 0:a -c:a pcm_s16le own.wav && '" + MIRANOX_VERIFY_EXE +
                         "' --json card.y4m own.wav >own.json")
                            .c_str()),
            0);
  JsonValue own;
  ASSERT_TRUE(JsonReader::parse(readFile(dir + "/own.json"), &own));
  const double soundShiftMs = number(own, {"av", "offsetMs"});
  const double truthMs = 1000 * (std::atof(readFile(dir + "/ta.txt").c_str()) -
                                 std::atof(readFile(dir + "/tv.txt").c_str())) +
                         soundShiftMs;
  // The encoders' own delays (AAC's priming in Matroska) are under a
  // millisecond once the timestamps are read.
  EXPECT_NEAR(truthMs, chain.delayMs, 1);

  const std::string input = *chain.file == '-' ? "- <in.nut" : chain.file;
  const std::string command = "cd '" + dir + "' && '" + MIRANOX_VERIFY_EXE +
                              "' --json --max-av-offset 1 " + input + " >report.json";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), chain.delayMs > 1 ? 1 : 0) << command;
  JsonValue report;
  const std::string json = readFile(dir + "/report.json");
  ASSERT_TRUE(JsonReader::parse(json, &report)) << json;
  EXPECT_NEAR(number(report, {"av", "offsetMs"}), truthMs, 1) << json;
  EXPECT_GE(number(report, {"av", "tones"}), 3) << json;
  EXPECT_EQ(text(report, "stream", "timestamps"), "timestamps") << json;
  EXPECT_EQ(number(report, {"timing", "dropped"}), chain.dropped) << json;
}

INSTANTIATE_TEST_SUITE_P(Containers, VerifyContainer, ::testing::ValuesIn(kContainerChains),
                         caseName<ContainerChain>);

// The pixel aspect, range and field order come from the container's
// stream: 4:3 in 720x576 with 16:15 pixels is right, and said interlaced.
TEST(VerifyContainerStream, TakesThePixelAspectAndFieldOrderOfTheStream) {
  const Captures& captures = Captures::get();
  ASSERT_TRUE(captures.ok) << "the captures could not be rendered";
  const std::string& dir = captures.dir;
  ASSERT_EQ(std::system(("cd '" + dir +
                         "' && " FF "-i card.y4m -vf scale=720:576,setsar=16/15,setfield=tff "
                         "-c:v libx264 -preset veryfast -crf 18 -flags +ildct+ilme -pix_fmt "
                         "yuv420p sar.mkv && '" +
                         MIRANOX_VERIFY_EXE + "' --json sar.mkv >sar.json")
                            .c_str()),
            0);
  JsonValue report;
  const std::string json = readFile(dir + "/sar.json");
  ASSERT_TRUE(JsonReader::parse(json, &report)) << json;
  EXPECT_NEAR(number(report, {"geometry", "aspect"}), 1, 0.005) << json;
  EXPECT_EQ(text(report, "geometry", "pixelAspect"), "16:15") << json;
  EXPECT_EQ(text(report, "stream", "videoCodec"), "h264") << json;
  EXPECT_EQ(text(report, "stream", "container"), "matroska,webm") << json;
  EXPECT_EQ(text(report, "interlace", "header"), "top first") << json;
}

// Between the full measures only a few lines of each frame are read, the
// rest passed over: spliced away from a pipe, sought past in a file. Both
// must give the report that reading every byte gives, also for a capture
// cut off inside a frame.
TEST(VerifyReading, PipeAndFileGiveOneReport) {
  const Captures& captures = Captures::get();
  ASSERT_TRUE(captures.ok) << "the captures could not be rendered";
  const std::string cd = "cd '" + captures.dir + "' && ";
  const std::string verify = std::string("'") + MIRANOX_VERIFY_EXE + "' --json ";
  ASSERT_EQ(
      std::system((cd + FF "-i sweep709.y4m -vf \"select='not(between(n,60,64))',setpts=N/25/TB\" "
                           "-f yuv4mpegpipe drops.y4m && head -c 150000000 drops.y4m >cut.y4m")
                      .c_str()),
      0);
  for (const char* file : {"drops.y4m", "cut.y4m"}) {
    std::system((cd + verify + file + " >file.json 2>/dev/null; cat " + file + " | " + verify +
                 "- >pipe.json 2>/dev/null")
                    .c_str());
    const std::string fromFile = readFile(captures.dir + "/file.json");
    EXPECT_NE(fromFile.find("\"dropped\": 5"), std::string::npos) << file << ": " << fromFile;
    EXPECT_EQ(fromFile, readFile(captures.dir + "/pipe.json")) << file;
  }
}

// What the tool says about its command line and its inputs: exit status 2
// and one line naming the fault, but a capture cut off inside a frame (a
// stopped ffmpeg) still gets its report of the frames before the cut.
struct InputCase {
  const char* name;
  const char* setup;  // shell commands in the captures' folder, or ""
  const char* args;
  int status;
  const char* message;  // a part of standard error
  int64_t frames;       // with status 0: the frames the JSON report counts
};

// clang-format off
const InputCase kInputCases[] = {
  {"unknown option",   "", "--bogus card.y4m",           2, "unknown option '--bogus'", 0},
  {"no capture",       "", "",                           2, "give the capture",         0},
  {"missing capture",  "", "missing.y4m",                2, "cannot open 'missing.y4m'", 0},
  {"no video",         "", "card.wav",                   2, "the wav capture holds no video stream", 0},
  {"text",             "echo 'not a capture' >t.txt", "t.txt", 2, "not a capture FFmpeg's libraries can read", 0},
  {"empty",            ": >empty.mp4", "empty.mp4",      2, "not a YUV4MPEG2 stream",   0},
  // An MP4 cut before its index, and one cut inside its first frame.
  {"cut mp4",          FF "-i card.y4m -c:v libx264 -preset veryfast -g 25 e.mp4 && head -c 20000 e.mp4 >cut.mp4",
   "cut.mp4", 2, "not a capture FFmpeg's libraries can read", 0},
  {"cut in first frame", FF "-i card.y4m -c:v libx264 -preset veryfast -movflags +faststart f.mp4 && head -c 6000 f.mp4 >cutf.mp4",
   "cutf.mp4", 2, "no video frame could be decoded", 0},
  {"not wav",          "", "card.y4m card.y4m",          2, "not a WAV file",           0},
  {"both on stdin",    "", "- --wav -",                  2, "cannot both be '-'",       0},
  {"fractional bound", "", "--max-dropped 1.5 card.y4m", 2, "give a whole number",      0},
  {"watch with a wav", "", "--watch card.y4m card.wav",  2, "--watch takes the sound from the capture's container", 0},
  {"watch interval",   "", "--watch --watch-interval 0.1 card.y4m", 2, "give 0.5 to 3600 seconds", 0},
  {"cut inside frame", "head -c 30000000 card.y4m >cut.y4m", "--json cut.y4m", 0,
   "ends inside frame 32", 32},
  // 16-bit sound whose data chunk holds an odd number of bytes.
  {"odd wav data size",
   "printf 'RIFF\\047\\0\\0\\0WAVEfmt \\020\\0\\0\\0\\1\\0\\1\\0\\100\\037\\0\\0"
   "\\200\\076\\0\\0\\2\\0\\020\\0data\\3\\0\\0\\0abc' >odd.wav",
   "--json card.y4m odd.wav", 0, "", 100},
};
// clang-format on

void PrintTo(const InputCase& c, std::ostream* out) { *out << c.name; }

class VerifyInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(VerifyInput, ExitsWithItsStatusAndSaysWhy) {
  const Captures& captures = Captures::get();
  ASSERT_TRUE(captures.ok) << "the captures could not be rendered";
  const InputCase& c = GetParam();
  const std::string& dir = captures.dir;
  if (*c.setup != '\0') {
    ASSERT_EQ(std::system(("cd '" + dir + "' && " + c.setup).c_str()), 0);
  }
  const int raw = std::system(("cd '" + dir + "' && '" + MIRANOX_VERIFY_EXE + "' " + c.args +
                               " </dev/null >out.txt 2>err.txt")
                                  .c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), c.status);
  const std::string message = readFile(dir + "/err.txt");
  EXPECT_NE(message.find(c.message), std::string::npos) << message;
  if (c.status != 0) return;
  const std::string json = readFile(dir + "/out.txt");
  JsonValue report;
  ASSERT_TRUE(JsonReader::parse(json, &report)) << json;
  EXPECT_EQ(number(report, {"stream", "frames"}), c.frames);
}

INSTANTIATE_TEST_SUITE_P(Inputs, VerifyInput, ::testing::ValuesIn(kInputCases),
                         caseName<InputCase>);

}  // namespace
