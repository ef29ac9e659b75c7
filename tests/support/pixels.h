// Pixel comparisons and counts on the framebuffer, and screens written as PNG images.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gfx/framebuffer.h"

// A rectangle of the screen, both corners included. Any type with x1, y1,
// x2, y2 converts to it (the card's CardBox among them).
struct ScreenBox {
  int x1 = 0;
  int y1 = 0;
  int x2 = kScreenWidth - 1;
  int y2 = kScreenHeight - 1;

  constexpr ScreenBox() = default;
  constexpr ScreenBox(int left, int top, int right, int bottom)
      : x1(left), y1(top), x2(right), y2(bottom) {}
  template <typename Box>
  requires requires(const Box& b) { b.x1 + b.y1 + b.x2 + b.y2; }
  constexpr ScreenBox(const Box& box) : x1(box.x1), y1(box.y1), x2(box.x2), y2(box.y2) {}
};
constexpr ScreenBox kWholeScreen{};

// Where the pictures of failed comparisons go: a folder under the build
// folder, made when first needed.
std::string testPicturesFolder();

// Writes the screen as a PNG in the colours it shows; false when it could
// not be written.
bool writePng(const Framebuffer& screen, const std::string& path);

// Compares the colour numbers of two screens inside the box. On a mismatch
// it says how many pixels differ and where the first one is, and writes both
// screens as <name>-actual.png and <name>-expected.png into
// testPicturesFolder(); without a name, the running test's name is used.
::testing::AssertionResult samePixels(const Framebuffer& actual, const Framebuffer& expected,
                                      ScreenBox box = kWholeScreen, std::string name = "");

// Checks every pixel of the box against expectedAt(x, y); on a mismatch says
// how many differ and which is the first.
::testing::AssertionResult regionMatches(const Framebuffer& fb, ScreenBox box,
                                         const std::function<int(int x, int y)>& expectedAt);

// The pixels of the box as text, a line per row ending in '\n': '.' for
// colour 0, '#' for colour 15, the hexadecimal digit of any other.
std::string pictureOf(const Framebuffer& fb, ScreenBox box);
// Compares the pixels from (x, y) on, right and down, with a picture in the
// characters of pictureOf, one string a row; on a mismatch shows both.
::testing::AssertionResult showsPicture(const Framebuffer& fb, int x, int y,
                                        const std::vector<std::string>& rows);

// "(x, y)".
std::string pointName(int x, int y);

// How many pixels of the box have the colour.
int countColour(const Framebuffer& fb, ScreenBox box, int colour);

// Fills the box with the colour through the drawing calls (solid bar).
void fillBox(ScreenBox box, int colour);
