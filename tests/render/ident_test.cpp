// miranox-render --ident: the card's pixels untouched, the margins numbered frame by frame, no
// ident at 4:3.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/ident_drawing.h"
#include "media_reader.h"
#include "support/files.h"
#include "support/png_image.h"

namespace {

class RenderIdent : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(scratch_.path().empty()); }
  // The render tool's file output for these options; empty when it failed.
  std::string render(const std::string& options, const std::string& output) const {
    const std::string file = scratch_.path("out");
    const std::string command = shellQuote(MIRANOX_RENDER_EXE) + " --start '2024-05-17 10:20:30' " +
                                options + " " + output + " " + shellQuote(file) +
                                " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
    return readFile(file);
  }

  ScratchDir scratch_{"miranox-ident-test"};
};

// The frame's number as the block code shows it in luma plane `luma`.
std::optional<uint32_t> codeIn(const Y4mStream& y4m, std::size_t frame, const FrameLayout& layout) {
  IdentCodeCells cells{};
  for (int r = 0; r < kIdentCodeRows; ++r) {
    for (int c = 0; c < kIdentCodeColumns; ++c) {
      const int x = layout.originX + (identCodeCellLeftPx(c) + 4) * layout.scale;
      const int y = layout.originY + (identCodeCellTopPx(r) + 4) * layout.scale;
      cells[r][c] = y4m.luma(frame, x, y) > 128;
    }
  }
  return readIdentCode(cells);
}

TEST_F(RenderIdent, PngKeepsTheCardAndFillsTheMargins) {
  for (const char* size : {"1920x1080", "1366x768"}) {
    const RgbImage plain = decodePng(render(std::string("--size ") + size, "--png"));
    const RgbImage ident = decodePng(render(std::string("--ident --size ") + size, "--png"));
    ASSERT_FALSE(plain.rgb.empty());
    ASSERT_FALSE(ident.rgb.empty());
    const FrameLayout layout = fitLayout(plain.width, plain.height);
    int differing = 0;
    int whiteBeside = 0;
    for (int y = 0; y < plain.height; ++y) {
      for (int x = 0; x < plain.width; ++x) {
        const bool card = x >= layout.originX && x < layout.originX + layout.pictureWidth() &&
                          y >= layout.originY && y < layout.originY + layout.pictureHeight();
        const bool same = std::memcmp(plain.at(x, y), ident.at(x, y), 3) == 0;
        if (card && !same) ++differing;
        if (!card && ident.at(x, y)[0] == 255 && ident.at(x, y)[1] == 255) ++whiteBeside;
      }
    }
    EXPECT_EQ(differing, 0) << size;
    EXPECT_GT(whiteBeside, 2000) << size;
  }
}

// Where the frame has no room, --ident changes nothing: the same bytes.
TEST_F(RenderIdent, NoMarginNoIdent) {
  for (const char* size : {"640x480", "1024x768", "1280x1024", "854x480"}) {
    const std::string options = std::string("--size ") + size + " --chroma 420 --seconds 0.2";
    EXPECT_EQ(render(options, "--png"), render("--ident " + options, "--png")) << size;
    EXPECT_EQ(render(options, "--y4m"), render("--ident " + options, "--y4m")) << size;
  }
}

// Frame k of the video carries number k, its card area the plain frame's
// bytes in every plane, at 4:4:4 and 4:2:0.
TEST_F(RenderIdent, Y4mFramesAreNumberedAndTheCardIsUntouched) {
  for (const char* chroma : {"444", "420"}) {
    const std::string options =
        std::string("--size 1366x768 --seconds 1 --keys v --chroma ") + chroma;
    const std::string plainBytes = render(options, "--y4m");
    const std::string identBytes = render("--ident " + options, "--y4m");
    Y4mStream plain;
    Y4mStream ident;
    ASSERT_EQ(parseY4m(plainBytes, &plain), "");
    ASSERT_EQ(parseY4m(identBytes, &ident), "");
    ASSERT_EQ(ident.frames.size(), 25u);
    const FrameLayout layout = fitLayout(plain.width, plain.height);
    for (std::size_t k = 0; k < ident.frames.size(); ++k) {
      EXPECT_EQ(codeIn(ident, k, layout), k);
      // Luma rows inside the card, and the whole chroma planes (the ident
      // is black and white: it has no chroma).
      for (int y = layout.originY; y < layout.originY + layout.pictureHeight(); ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * plain.width + layout.originX;
        ASSERT_EQ(plain.frames[k].substr(at, layout.pictureWidth()),
                  ident.frames[k].substr(at, layout.pictureWidth()))
            << "frame " << k << " row " << y;
      }
      ASSERT_EQ(plain.frames[k].substr(plain.lumaBytes()),
                ident.frames[k].substr(ident.lumaBytes()))
          << "chroma of frame " << k;
    }
  }
}

}  // namespace
