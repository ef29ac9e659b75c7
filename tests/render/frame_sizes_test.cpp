// miranox-render at broadcast frame sizes: the scaled, centred card in PNG and Y4M, the matrix, the
// WAV level.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "frame_size.h"
#include "media_reader.h"
#include "support/files.h"
#include "support/png_image.h"

namespace {

// At the 25 frames a second that the stream headers below report, 0.04 seconds is one frame, so a
// Y4M made with these options must hold exactly one picture, and it can be set against a single
// PNG.
const std::vector<std::string> kMoment = {"--start", "2024-05-17 10:20:30", "--seconds", "0.04"};

// One colour as 8-bit code values, one per plane, in the order the planes are stored in a frame.
struct YCbCrCodes {
  uint8_t y, cb, cr;
};

using Image = RgbImage;

// std::system hands back a wait status, which is 0 only when the shell ran and exited with 0, so a
// missing shell counts as no ffmpeg too.
bool haveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

class FrameSizes : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test writes its files without
  // a scratch directory.
  void SetUp() override { ASSERT_FALSE(scratch_.path().empty()); }

  std::string path(const std::string& name) const { return scratch_.path(name); }

  // Runs a shell command with standard error caught; its exit status.
  int shell(const std::string& command, std::string* err) const {
    // The redirection is appended to the end of the command, so it covers only the last command of
    // a pipeline or list. The callers here pass one simple command each.
    const int status = std::system((command + " 2>" + shellQuote(path(".stderr"))).c_str());
    *err = readFile(path(".stderr"));
    // A program killed by a signal has no exit status. It is reported as -1, which matches neither
    // the 0 nor the 2 that the tests expect, so a crash cannot pass for a usage error.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int render(const std::vector<std::string>& args, std::string* err) const {
    std::string command = shellQuote(MIRANOX_RENDER_EXE);
    // Each argument is quoted on its own, so values with spaces, such as a start time or a key
    // script, reach the program as one argument.
    for (const std::string& arg : args) command.append(" ").append(shellQuote(arg));
    return shell(command + " >/dev/null", err);
  }
  // What `ffmpeg -v warning` says when it decodes the file.
  std::string ffmpegWarnings(const std::string& file) const {
    std::string err;
    // Warnings leave ffmpeg's exit status at 0, so the text itself is the result. The null output
    // makes it decode the whole file without writing one. A failed run gets a prefix and so is
    // never mistaken for silence, even if ffmpeg printed nothing.
    if (shell("ffmpeg -nostdin -v warning -i " + shellQuote(file) + " -f null -", &err) != 0)
      return "ffmpeg failed: " + err;
    return err;
  }

  ScratchDir scratch_{"miranox-sizes-test"};
};

// One row of the table: the options to pass and the geometry they should give. The origin is in
// output pixels and is half of what the scaled card leaves free, rounded down: at 1920x1080 with
// scale 2 the card covers 1280x960, so left is (1920 - 1280) / 2 = 320 and top is (1080 - 960) / 2
// = 60. Without --scale the rows expect the largest whole scale that fits both ways.
struct SizeCase {
  std::vector<std::string> options;
  int width;
  int height;
  int scale;
  int left;
  int top;
  // Rows without --matrix expect bt601 at 480 and 576 lines and bt709 from 720 lines up. The text
  // goes into the ffmpeg filter as it stands, so it has to be a name ffmpeg accepts.
  const char* matrix;  // the one the Y4M should use
};

// GoogleTest finds this operator by argument-dependent lookup and uses it to print the parameter
// of a failing case, in place of a dump of its bytes.
std::ostream& operator<<(std::ostream& out, const SizeCase& c) {
  out << c.width << "x" << c.height;
  for (const std::string& option : c.options) out << " " << option;
  return out;
}

// clang-format off
const std::vector<SizeCase> kSizeCases = {
    // options                                      width height N  left  top  matrix
    {{},                                            640,  480,  1,    0,    0, "bt601"},
    {{"--size", "pal"},                             720,  576,  1,   40,   48, "bt601"},
    {{"--size", "ntsc", "--matrix", "bt709"},       720,  480,  1,   40,    0, "bt709"},
    {{"--size", "hd720"},                          1280,  720,  1,  320,  120, "bt709"},
    {{"--size", "1920x1080"},                      1920, 1080,  2,  320,   60, "bt709"},
    {{"--size", "hd1080", "--matrix", "bt601"},    1920, 1080,  2,  320,   60, "bt601"},
    {{"--size", "hd1080", "--scale", "1"},         1920, 1080,  1,  640,  300, "bt709"},
    {{"--size", "uhd2160"},                        3840, 2160,  4,  640,  120, "bt709"},
    {{"--size", "1366x768"},                       1366,  768,  1,  363,  144, "bt709"},
    {{"--scale", "3"},                             1920, 1440,  3,    0,    0, "bt709"},
};
// clang-format on

class FrameSize : public FrameSizes, public ::testing::WithParamInterface<SizeCase> {};

// The card at each size: the PNG is the 640x480 card with each pixel an
// NxN block at the centred origin and black around; the 4:4:4 Y4M is
// ffmpeg's own conversion of that PNG by the expected matrix within one
// code value; the 4:2:0 Y4M has the same luma and 2x2 means of the 4:4:4
// chroma; ffmpeg reads all three without a word.
TEST_P(FrameSize, EachOutputIsTheCardScaledAndCentredOnBlack) {
  // The skip comes before any rendering, so without ffmpeg the checks that do not need it are
  // skipped as well.
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const SizeCase& c = GetParam();
  std::vector<std::string> args = kMoment;
  // The reference card is rendered with no size or scale option, so it is the plain 640x480
  // picture that the expected pixels are looked up in.
  args.insert(args.end(), {"--png", path("card.png")});
  std::string err;
  ASSERT_EQ(render(args, &err), 0) << err;
  const Image card = decodePng(readFile(path("card.png")));
  ASSERT_EQ(card.width, 640);

  args = kMoment;
  args.insert(args.end(), c.options.begin(), c.options.end());
  // The two chroma formats need a run each. The PNG has no chroma format, so it is taken from the
  // first run only.
  std::vector<std::string> run444 = args;
  run444.insert(run444.end(), {"--png", path("a.png"), "--y4m", path("a444.y4m")});
  ASSERT_EQ(render(run444, &err), 0) << err;
  std::vector<std::string> run420 = args;
  run420.insert(run420.end(), {"--chroma", "420", "--y4m", path("a420.y4m")});
  ASSERT_EQ(render(run420, &err), 0) << err;

  const Image png = decodePng(readFile(path("a.png")));
  ASSERT_EQ(png.width, c.width);
  ASSERT_EQ(png.height, c.height);
  // Mismatches are counted and reported once; an expectation per pixel could print millions of
  // failures for one shifted picture.
  long wrong = 0;
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      const int sx = x - c.left, sy = y - c.top;
      // The sign tests are needed because integer division rounds towards zero: with scale 2, sx =
      // -1 would give card column 0 and the border would look like card. With left 320 and scale
      // 2, x = 323 gives sx = 3 and so card column 1.
      const bool inside = sx >= 0 && sy >= 0 && sx < 640 * c.scale && sy < 480 * c.scale;
      static constexpr uint8_t kBlack[3] = {0, 0, 0};
      const uint8_t* expected = inside ? card.at(sx / c.scale, sy / c.scale) : kBlack;
      wrong += std::memcmp(png.at(x, y), expected, 3) != 0;
    }
  }
  EXPECT_EQ(wrong, 0) << "PNG pixels unlike the scaled card";

  const std::string bytes444 = readFile(path("a444.y4m"));
  const std::string bytes420 = readFile(path("a420.y4m"));
  Y4mStream full, half;
  ASSERT_EQ(parseY4m(bytes444, &full), "");
  ASSERT_EQ(parseY4m(bytes420, &half), "");
  const std::string size = "W" + std::to_string(c.width) + " H" + std::to_string(c.height);
  // The whole header line up to its newline is compared, so an added, missing or reordered tag
  // fails the test even if a reader would accept it.
  EXPECT_EQ(bytes444.substr(0, bytes444.find('\n')),
            "YUV4MPEG2 " + size + " F25:1 Ip A1:1 C444 XCOLORRANGE=LIMITED");
  EXPECT_EQ(bytes420.substr(0, bytes420.find('\n')),
            "YUV4MPEG2 " + size + " F25:1 Ip A1:1 C420 XCOLORRANGE=LIMITED");
  ASSERT_EQ(full.frames.size(), 1u);
  ASSERT_EQ(half.frames.size(), 1u);

  // format=rgb24 expands the PNG to plain RGB before the matrix is applied, and out_range=tv asks
  // for limited range to match the header. The raw yuv444p output is three full-size planes in the
  // order Y, Cb, Cr, the same layout as the stream's frame, so the two can be compared byte by
  // byte.
  ASSERT_EQ(shell("ffmpeg -nostdin -v error -y -i " + shellQuote(path("a.png")) +
                      " -vf format=rgb24,scale=out_color_matrix=" + c.matrix +
                      ":out_range=tv:flags=accurate_rnd+full_chroma_int -pix_fmt yuv444p"
                      " -f rawvideo " +
                      shellQuote(path("ffmpeg.yuv")),
                  &err),
            0)
      << err;
  const std::string converted = readFile(path("ffmpeg.yuv"));
  // This has to be fatal: the loop below indexes both buffers by the size of the first.
  ASSERT_EQ(converted.size(), full.frames[0].size());
  long off = 0;
  for (std::size_t i = 0; i < converted.size(); ++i) {
    // Plain char may be signed, in which case a code value of 235 would read as -21, so both sides
    // are cast before subtracting. A difference of one is accepted as rounding.
    off +=
        std::abs(static_cast<uint8_t>(converted[i]) - static_cast<uint8_t>(full.frames[0][i])) > 1;
  }
  EXPECT_EQ(off, 0) << "4:4:4 code values more than one off ffmpeg's " << c.matrix;

  const std::size_t luma = full.lumaBytes();
  // Subsampling touches only chroma, and luma comes first in both formats, so the first luma bytes
  // must be identical, with no tolerance.
  EXPECT_EQ(half.frames[0].substr(0, luma), full.frames[0].substr(0, luma));
  long unlike = 0;
  for (int plane = 1; plane <= 2; ++plane) {
    // Halving is exact because every size in the table is even, so each 4:2:0 sample has four
    // full-resolution samples to average.
    for (int y = 0; y < c.height / 2; ++y) {
      for (int x = 0; x < c.width / 2; ++x) {
        const int sum =
            full.chroma(0, plane, 2 * x, 2 * y) + full.chroma(0, plane, 2 * x + 1, 2 * y) +
            full.chroma(0, plane, 2 * x, 2 * y + 1) + full.chroma(0, plane, 2 * x + 1, 2 * y + 1);
        // The offset skips luma, then the Cb plane when plane is 2, then whole half-width rows. At
        // 720x576, plane 2, y = 1, x = 2 it is 414720 + 103680 + 360 + 2 = 518762.
        const std::size_t at = luma + (plane - 1) * half.chromaBytes() +
                               static_cast<std::size_t>(y) * (c.width / 2) + x;
        // Adding 2 before dividing rounds to nearest with halves going up: a sum of 510, a mean of
        // 127.5, must be stored as 128.
        unlike += static_cast<uint8_t>(half.frames[0][at]) != (sum + 2) / 4;
      }
    }
  }
  EXPECT_EQ(unlike, 0) << "4:2:0 chroma samples unlike the 2x2 means";

  for (const char* file : {"a.png", "a444.y4m", "a420.y4m"}) {
    EXPECT_EQ(ffmpegWarnings(path(file)), "") << file;
  }
}

// Test names must be unique and may hold only letters, digits and underscores. The index in front
// keeps apart the three rows that share 1920x1080.
INSTANTIATE_TEST_SUITE_P(Sizes, FrameSize, ::testing::ValuesIn(kSizeCases), [](const auto& info) {
  return std::to_string(info.index) + "_" + std::to_string(info.param.width) + "x" +
         std::to_string(info.param.height);
});

// Frame by frame through the time signal's minute tone, the bar sweep and
// two palette changes, the 640x480 4:4:4 stream is within one code value of
// ffmpeg's conversion of the PNG of that moment, and the 1080p 4:2:0 stream
// is that stream at scale 2: each luma value a 2x2 block, each chroma sample
// the 4:4:4 sample of its pixel (a 2x2 block has one colour), on black. So
// the rows that change are converted again, and converted right.
TEST_F(FrameSizes, ScaledStreamFollowsTheCardFrameByFrame) {
  // Two seconds at 10 frames a second give the 20 frames asserted below. The matrix is forced
  // because the two sizes have different defaults, bt601 at 640x480 and bt709 at 1080 lines, and
  // the streams could not be compared value for value otherwise.
  const std::vector<std::string> run = {
      "--start", "2024-05-17 10:20:59.50", "--seconds", "2",    "--fps", "10",
      "--keys",  "t +0.5 i +0.6 d",        "--matrix",  "bt709"};
  std::vector<std::string> small = run;
  small.insert(small.end(), {"--y4m", path("small.y4m")});
  std::vector<std::string> large = run;
  large.insert(large.end(), {"--size", "hd1080", "--chroma", "420", "--y4m", path("large.y4m")});
  std::string err;
  ASSERT_EQ(render(small, &err), 0) << err;
  ASSERT_EQ(render(large, &err), 0) << err;
  const std::string smallBytes = readFile(path("small.y4m"));
  const std::string largeBytes = readFile(path("large.y4m"));
  Y4mStream card, hd;
  ASSERT_EQ(parseY4m(smallBytes, &card), "");
  ASSERT_EQ(parseY4m(largeBytes, &hd), "");
  ASSERT_EQ(card.frames.size(), 20u);
  ASSERT_EQ(hd.frames.size(), card.frames.size());
  ASSERT_EQ(hd.width, 1920);
  if (haveFfmpeg()) {
    for (std::size_t f = 0; f < card.frames.size(); ++f) {
      std::vector<std::string> still = {run.begin(), run.end()};
      // Element 3 is the value of --seconds, so the order of the options in run matters here.
      // Frame f is shown f tenths of a second in: frame 13 becomes "1.3", and frame 0 becomes
      // "0.0", a run of no length that must still give a PNG.
      still[3] = std::to_string(f / 10) + "." + std::to_string(f % 10);
      char name[32];
      // The two-digit padding matches the still-%02d.png pattern given to ffmpeg, which reads the
      // files in number order, so frame f of its output is still f.
      std::snprintf(name, sizeof name, "still-%02zu.png", f);
      still.insert(still.end(), {"--png", path(name)});
      ASSERT_EQ(render(still, &err), 0) << err;
    }
    ASSERT_EQ(shell("ffmpeg -nostdin -v error -y -i " + shellQuote(path("still-%02d.png")) +
                        " -vf format=rgb24,scale=out_color_matrix=bt709:out_range=tv:"
                        "flags=accurate_rnd+full_chroma_int -pix_fmt yuv444p -f rawvideo " +
                        shellQuote(path("stills.yuv")),
                    &err),
              0)
        << err;
    const std::string stills = readFile(path("stills.yuv"));
    // In 4:4:4 all three planes are as large as luma, so a frame is 3 * 640 * 480 = 921600 bytes
    // and frame f of the raw file starts at f times that.
    const std::size_t frameBytes = 3 * card.lumaBytes();
    ASSERT_EQ(stills.size(), card.frames.size() * frameBytes);
    for (std::size_t f = 0; f < card.frames.size(); ++f) {
      long off = 0;
      for (std::size_t i = 0; i < frameBytes; ++i) {
        off += std::abs(static_cast<uint8_t>(stills[f * frameBytes + i]) -
                        static_cast<uint8_t>(card.frames[f][i])) > 1;
      }
      EXPECT_EQ(off, 0) << "frame " << f << " unlike the PNG of its moment";
    }
  }
  // Limited-range black is luma 16 with neutral chroma 128, whichever matrix is used.
  const YCbCrCodes black = {16, 128, 128};
  long wrong = 0;
  for (std::size_t f = 0; f < hd.frames.size(); ++f) {
    const std::string_view frame = hd.frames[f];
    for (int y = 0; y < 1080; ++y) {
      for (int x = 0; x < 1920; ++x) {
        const int sx = (x - 320) / 2, sy = (y - 60) / 2;
        // The left and top edges are tested on x and y, not on sx and sy: x = 319 gives (319 -
        // 320) / 2 = 0, which would pass for card column 0.
        const bool inside = x >= 320 && y >= 60 && sx < 640 && sy < 480;
        wrong += static_cast<uint8_t>(frame[static_cast<std::size_t>(y) * 1920 + x]) !=
                 (inside ? card.luma(f, sx, sy) : black.y);
      }
    }
    for (int plane = 1; plane <= 2; ++plane) {
      for (int y = 0; y < 540; ++y) {
        for (int x = 0; x < 960; ++x) {
          // In the half-size planes the 1280x960 card at (320, 60) becomes 640x480 at (160, 30),
          // one sample per card pixel. This works because the origin is even; an odd one would
          // make samples straddle two card pixels.
          const int sx = x - 160, sy = y - 30;
          const bool inside = sx >= 0 && sy >= 0 && sx < 640 && sy < 480;
          const std::size_t at = hd.lumaBytes() + (plane - 1) * hd.chromaBytes() +
                                 static_cast<std::size_t>(y) * 960 + x;
          wrong += static_cast<uint8_t>(frame[at]) != (inside       ? card.chroma(f, plane, sx, sy)
                                                       : plane == 1 ? black.cb
                                                                    : black.cr);
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "frame " << f;
    // The count is not reset between frames, so going on would blame each later frame for this
    // one's mismatches.
    if (wrong != 0) break;
  }
  // The run changed the card: the frames are not all one picture.
  EXPECT_NE(card.frames.front(), card.frames[12]);
  EXPECT_NE(card.frames[12], card.frames.back());
}

// Inverted, no colour of the card shows black: the PNG's border takes a
// 17th palette entry (8-bit indices), and the picture keeps its colours.
TEST_F(FrameSizes, BorderOfACardWithoutBlackIsASeventeenthColour) {
  const std::vector<std::string> args = {
      "--start", "2024-05-17 10:20:30", "--seconds", "1", "--keys", "i"};
  std::vector<std::string> small = args;
  small.insert(small.end(), {"--png", path("card.png")});
  std::vector<std::string> large = args;
  // The odd height leaves 287 spare rows, so the expected top is 143 and the extra row falls below
  // the card. The left edge is (1366 - 640) / 2 = 363.
  large.insert(large.end(), {"--size", "1366x767", "--png", path("wide.png")});
  std::string err;
  ASSERT_EQ(render(small, &err), 0) << err;
  ASSERT_EQ(render(large, &err), 0) << err;
  const std::string bytes = readFile(path("wide.png"));
  ASSERT_GT(bytes.size(), 26u);
  // Byte 24 of a PNG is the bit depth: 8 bytes of signature, 8 of chunk length and type, then 4
  // each for width and height. Four-bit indices reach only 16 colours, so a 17th needs the next
  // depth, 8.
  EXPECT_EQ(static_cast<uint8_t>(bytes[24]), 8) << "bit depth";
  const Image card = decodePng(readFile(path("card.png")));
  const Image wide = decodePng(bytes);
  ASSERT_EQ(card.width, 640);
  ASSERT_EQ(wide.width, 1366);
  ASSERT_EQ(wide.height, 767);
  long wrong = 0;
  for (int y = 0; y < 767; ++y) {
    for (int x = 0; x < 1366; ++x) {
      const int sx = x - 363, sy = y - 143;
      static constexpr uint8_t kBlack[3] = {0, 0, 0};
      const bool inside = sx >= 0 && sy >= 0 && sx < 640 && sy < 480;
      wrong += std::memcmp(wide.at(x, y), inside ? card.at(sx, sy) : kBlack, 3) != 0;
    }
  }
  EXPECT_EQ(wrong, 0);
  // Checks the premise of the test: if the card held a black pixel, the border could reuse that
  // palette entry and nothing above would show that an extra one is added.
  for (int i = 0; i < 640 * 480; ++i) {
    ASSERT_NE(std::memcmp(&card.rgb[3 * static_cast<std::size_t>(i)], "\0\0\0", 3), 0)
        << "the inverted card shows black at pixel " << i;
  }
}

// A 4:4:4 stream and a PNG may be odd-sized; limits and scales that do not
// fit are usage errors that name the option.
// The names of broadcast sizes, as ffmpeg spells them and as people say them.
TEST(FrameSizeNames, NameTheBroadcastSizes) {
  struct Case {
    const char* name;
    int width, height;  // 0: not a size
  };
  // Names are case-sensitive, so "4k" is a size and "4K" is not, and neither an interlaced name
  // nor a bare line count is accepted. The type is written ::FrameSize because the fixture of that
  // name in this namespace would otherwise be found first.
  for (const Case& c :
       {Case{"720p", 1280, 720}, Case{"hd720", 1280, 720}, Case{"1080p", 1920, 1080},
        Case{"2160p", 3840, 2160}, Case{"4k", 3840, 2160}, Case{"uhd2160", 3840, 2160},
        Case{"4K", 0, 0}, Case{"1080i", 0, 0}, Case{"1080", 0, 0}}) {
    ::FrameSize size{1, 1};
    EXPECT_EQ(parseFrameSize(c.name, &size), c.width != 0) << c.name;
    // For a refused name only the return value is checked; what is left in size is not part of
    // this test.
    if (c.width != 0) {
      EXPECT_EQ(size.width, c.width) << c.name;
      EXPECT_EQ(size.height, c.height) << c.name;
    }
  }
}

TEST_F(FrameSizes, BadSizesScalesAndLevelsAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {{"--size", "1919x1080", "--chroma", "420", "--y4m", "a.y4m"}, "--size 1919x1080 is odd"},
      {{"--size", "1920x1081", "--chroma", "420", "--y4m", "a.y4m"}, "--size 1920x1081 is odd"},
      {{"--size", "639x480"},                                        "--size 639x480 is smaller"},
      {{"--size", "640x479"},                                        "--size 640x479 is smaller"},
      {{"--size", "7682x4320"},                                      "--size 7682x4320 is too large"},
      {{"--size", "7680x4322"},                                      "--size 7680x4322 is too large"},
      {{"--size", "1920"},                                           "bad --size '1920'"},
      {{"--size", "1920x-2"},                                        "bad --size '1920x-2'"},
      {{"--size", "HD1080"},                                         "bad --size 'HD1080'"},
      {{"--scale", "0"},                                             "bad --scale '0'"},
      {{"--scale", "10"},                                            "bad --scale '10'"},
      {{"--scale", "2.5"},                                           "bad --scale '2.5'"},
      {{"--size", "hd1080", "--scale", "3"},                         "--scale 3 does not fit --size 1920x1080"},
      {{"--matrix", "bt2020"},                                       "bad --matrix 'bt2020'"},
      {{"--level", "0.5"},                                           "bad --level '0.5'"},
      {{"--level", "-60.5"},                                         "bad --level '-60.5'"},
      {{"--level", "-18dB"},                                         "bad --level '-18dB'"},
      {{"--level", "--18"},                                          "bad --level '--18'"},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    std::string err;
    // Status 2 marks a usage error, so a run that fails in another way does not pass. The message
    // is matched as a substring, which leaves the rest of the text free to change.
    EXPECT_EQ(render(c.args, &err), 2);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
  std::string err;
  // The counterpart to the odd sizes refused above: without --chroma 420 there is no halving, so
  // odd width and height together must be accepted for both outputs.
  EXPECT_EQ(render({"--seconds", "0.04", "--size", "1919x1081", "--y4m", path("odd.y4m"), "--png",
                    path("odd.png")},
                   &err),
            0)
      << err;
}

// The loudest sample of the time signal's tones (400 Hz ticks and the
// 1000 Hz minute tone) is the asked level, overshoot included, to the
// nearest sample value; without --level it is the documented -10.6 dBFS.
TEST_F(FrameSizes, LevelIsThePeakOfTheTone) {
  struct Case {
    const char* level;  // nullptr: no --level
    const char* rate;
    double peakDbfs;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {nullptr, "48000", -10.61},
      {"-18",   "48000", -18.0},
      {"-20.5", "44100", -20.5},
      {"0",     "48000",   0.0},
      {"-60",   "48000", -60.0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level ? c.level : "default");
    // The run goes from half a second before the minute to 0.7 seconds after it, so it takes in
    // the start of the minute tone.
    std::vector<std::string> args = {"--start",   "2024-05-17 10:20:59.50",
                                     "--seconds", "1.2",
                                     "--keys",    "t",
                                     "--rate",    c.rate,
                                     "--wav",     path("a.wav")};
    // The option is left out altogether for the first case, so that the program's own default is
    // measured.
    if (c.level) args.insert(args.end(), {"--level", c.level});
    std::string err;
    ASSERT_EQ(render(args, &err), 0) << err;
    WavStream wav;
    ASSERT_EQ(parseWav(readFile(path("a.wav")), &wav), "");
    int peak = 0;
    // Both signs count, since the largest excursion may be negative. Widening to int first lets
    // -32768 become 32768, which 16 bits cannot hold.
    for (const int16_t sample : wav.samples) peak = std::max(peak, std::abs(int{sample}));
    // Decibels are turned into amplitude relative to 32767: -18 gives about 4125, and -60 gives
    // 32.77, for which a peak of 32 or 33 passes.
    const double expected = 32767.0 * std::pow(10.0, c.peakDbfs / 20.0);
    // An asked level must be met within one sample value. The default is known here only as a
    // rounded decibel figure, so it gets 0.2 percent, about 19 on an expected 9659.
    EXPECT_NEAR(peak, expected, c.level ? 1.0 : 0.002 * expected);
  }
}

}  // namespace
