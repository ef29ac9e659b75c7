// Pixel comparisons and counts on the framebuffer, and screens written as PNG images.
#include "support/pixels.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "gfx/graphics.h"
#include "png_writer.h"

// Checks framebuffer pixels inside boxes whose corners both belong to them, and turns a mismatch
// into a GoogleTest failure with a readable message. samePixels compares two screens and saves
// both as PNG files when they differ, regionMatches asks a function for the colour wanted at each
// place, and showsPicture compares text drawings made by pictureOf. The scans go row by row from
// the top, so the first difference reported is the leftmost one in the highest differing row.
std::string testPicturesFolder() {
  const std::filesystem::path folder = std::filesystem::path(MIRANOX_BINARY_DIR) / "test-pictures";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return folder.string();
}

bool writePng(const Framebuffer& screen, const std::string& path) {
  std::string png;
  if (!encodePng(screen, &png)) return false;
  std::ofstream out(path, std::ios::binary);
  out << png;
  // A file that could not be opened leaves the stream failed, which gives false here.
  return static_cast<bool>(out);
}

namespace {

// The running test's name, fit for a file name.
std::string testFileName() {
  // Outside a running test there is no test info, hence the fixed name.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) return "pixels";
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  // Parameterised tests have slashes in their names, which would act as folders in the path.
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

}  // namespace

::testing::AssertionResult samePixels(const Framebuffer& actual, const Framebuffer& expected,
                                      ScreenBox box, std::string name) {
  int differing = 0;
  int firstX = -1;
  int firstY = -1;
  for (int y = box.y1; y <= box.y2; ++y) {
    for (int x = box.x1; x <= box.x2; ++x) {
      if (actual.at(x, y) == expected.at(x, y)) continue;
      // The count is raised after the comparison, so only the first difference stores its place.
      if (differing++ == 0) {
        firstX = x;
        firstY = y;
      }
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  // Without a name, two failures in one test share the same files, and the later pictures replace
  // the earlier ones.
  if (name.empty()) name = testFileName();
  const std::string base = testPicturesFolder() + "/" + name;
  writePng(actual, base + "-actual.png");
  writePng(expected, base + "-expected.png");
  return ::testing::AssertionFailure()
         << differing << " pixels differ, the first at (" << firstX << ", " << firstY
         << "): colour " << int(actual.at(firstX, firstY)) << " instead of "
         << int(expected.at(firstX, firstY)) << "; pictures in " << base << "-*.png";
}

::testing::AssertionResult regionMatches(const Framebuffer& fb, ScreenBox box,
                                         const std::function<int(int x, int y)>& expectedAt) {
  int differing = 0;
  std::string first;
  for (int y = box.y1; y <= box.y2; ++y) {
    for (int x = box.x1; x <= box.x2; ++x) {
      const int want = expectedAt(x, y);
      if (fb.at(x, y) == want) continue;
      if (differing++ == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "(%d, %d): colour %d instead of %d", x, y, fb.at(x, y),
                      want);
        first = text;
      }
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " pixels differ, the first at " << first;
}

std::string pictureOf(const Framebuffer& fb, ScreenBox box) {
  // One character for each colour: 0 is a dot, 10 is a, 15 is #. The mask below keeps the index
  // within these sixteen.
  static constexpr char kDigits[] = ".123456789abcde#";
  std::string picture;
  for (int y = box.y1; y <= box.y2; ++y) {
    for (int x = box.x1; x <= box.x2; ++x) picture += kDigits[fb.at(x, y) & 15];
    picture += '\n';
  }
  return picture;
}

::testing::AssertionResult showsPicture(const Framebuffer& fb, int x, int y,
                                        const std::vector<std::string>& rows) {
  std::string expected;
  for (const std::string& row : rows) expected += row + '\n';
  // The first row sets the width for the whole picture, so the rows must be equally long. Three
  // rows of five characters at (10, 20) compare x 10..14 and y 20..22; no rows at all give two
  // empty pictures, which match.
  const int width = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  const std::string actual =
      pictureOf(fb, ScreenBox{x, y, x + width - 1, y + static_cast<int>(rows.size()) - 1});
  if (actual == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the pixels from " << pointName(x, y) << " show\n"
                                       << actual << "instead of\n"
                                       << expected;
}

std::string pointName(int x, int y) {
  char text[32];
  std::snprintf(text, sizeof text, "(%d, %d)", x, y);
  return text;
}

int countColour(const Framebuffer& fb, ScreenBox box, int colour) {
  int count = 0;
  for (int y = box.y1; y <= box.y2; ++y)
    for (int x = box.x1; x <= box.x2; ++x) count += fb.at(x, y) == colour;
  return count;
}

// Draws on the current graphics screen, so one must be open, and leaves the solid fill style set.
void fillBox(ScreenBox box, int colour) {
  setfillstyle(kSolidFill, colour);
  bar(box.x1, box.y1, box.x2, box.y2);
}
