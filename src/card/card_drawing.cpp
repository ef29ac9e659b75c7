// The test card picture, drawn once at start-up in a fixed order of shapes.
#include <array>
#include <cstdint>
#include <string>

#include "card.h"
#include "card_regions.h"
#include "gfx/graphics.h"
#include "program_state.h"
#include "services/numbers.h"

namespace {

// The circle of sectors: centre and both radii, never changed.
constexpr int kCircleX = 320;
constexpr int kCircleY = 240;
constexpr int kCircleXRadius = 220;
constexpr int kCircleYRadius = 220;

// The captions are centred on x 322, two pixels right of the screen centre;
// the bold copy adds one more pixel on the right.
constexpr int kCaptionCentreX = 322;
constexpr int kCaptionFontSize = 4;

enum class Shape : uint8_t {
  Bar,              // filled rectangle (x1, y1)-(x2, y2)
  Line,             // line (x1, y1)-(x2, y2)
  Sector,           // slice of the circle from angle x1 to angle y1 (degrees)
  Circle,           // circle around (x1, y1) with radius x2
  SmallText,        // text in the 8x8 font, top-left corner (x1, y1)
  TopCaption,       // topText, centred, top edge y1, moved right by x1
  BottomCaption,    // bottomText, the same way
  LinePairsAcross,  // line (x1, y1)-(x2, y2) and its copy one pixel right,
                    // repeated `pitch` further right while x1 <= limit
  LinePairsDown,    // line (x1, y1)-(x2, y2) and its copy one pixel lower,
                    // repeated `pitch` further down while y1 <= limit
  BarsAcross,       // filled rectangle (x1, y1)-(x2, y2), repeated `pitch`
                    // further right while x1 <= limit
  Gratings,         // the grating bars of kGratingGroups, rows y1..y2
};

struct Step {
  Shape shape;
  uint8_t colour;  // fill colour of a bar; fill and outline of a sector;
                   // drawing colour of a line, a text or the circle
  int16_t x1, y1, x2, y2;
  int16_t pitch, limit;
  const char* text;
};

// The card from the back to the front. Later shapes paint over earlier ones,
// and many are drawn larger than they show, to be cut back by what follows.
// clang-format off
constexpr std::array<Step, 61> kCardSteps = {{
  //  shape                   colour   x1   y1   x2   y2  pitch limit  text
  {Shape::Bar,                  7,     0,   0, 640, 480,   0,    0, nullptr},  //  1 background field
  {Shape::LinePairsAcross,     15, kGridFirstX, 0, kGridFirstX, 480, kGridPitch, kGridLastX, nullptr},  //  2 vertical grid lines
  {Shape::LinePairsDown,       15, 0, kGridFirstY, 640, kGridFirstY, kGridPitch, kGridLastY, nullptr},  //  3 horizontal grid lines
  {Shape::Sector,               0,   131, 155,   0,   0,   0,    0, nullptr},  //  4
  {Shape::Sector,               0,   185, 216,   0,   0,   0,    0, nullptr},  //  5
  {Shape::Sector,               1,    25,  36,   0,   0,   0,    0, nullptr},  //  6
  {Shape::Sector,              14,   155, 175,   0,   0,   0,    0, nullptr},  //  7
  {Shape::Sector,              14,   229, 311,   0,   0,   0,    0, nullptr},  //  8
  {Shape::Bar,                 14,   122, 148, 185, 222,   0,    0, nullptr},  //  9 yellow bar
  {Shape::Sector,              15,   216, 229,   0,   0,   0,    0, nullptr},  // 10
  {Shape::Sector,              15,   311, 336,   0,   0,   0,    0, nullptr},  // 11
  {Shape::Sector,              15,    50, 130,   0,   0,   0,    0, nullptr},  // 12
  {Shape::Bar,                 15,   175, 370, 209, 406,   0,    0, nullptr},  // 13 white square left of the bottom box
  {Shape::Bar,                 15,   433, 370, 463, 406,   0,    0, nullptr},  // 14 white square right of the bottom box
  {Shape::Sector,               0,   336, 356,   0,   0,   0,    0, nullptr},  // 15
  {Shape::Sector,               0,    36,  49,   0,   0,   0,    0, nullptr},  // 16
  {Shape::Bar,                  0,   120, 255, 520, 332,   0,    0, nullptr},  // 17 grating field
  {Shape::Bar, 0, kTopCaptionBox.x1, kTopCaptionBox.y1, kTopCaptionBox.x2, kTopCaptionBox.y2, 0, 0, nullptr},  // 18 top caption box
  {Shape::Bar,                  0,   176,  74, 210, 110,   0,    0, nullptr},  // 19 left black square
  {Shape::Bar,                  0,   430,  74, 464, 110,   0,    0, nullptr},  // 20 right black square
  {Shape::Bar,                  0,   227,  74, 228, 110,   0,    0, nullptr},  // 21 thin black bar on the white top
  {Shape::Sector,               9,     5,  25,   0,   0,   0,    0, nullptr},  // 22
  {Shape::Bar,                  9,   468, 148, 519, 222,   0,    0, nullptr},  // 23 blue bar
  {Shape::Bar, kCyanBar.colour, kCyanBar.left, kBarTop, kCyanBar.left + kBarWidth - 1, kCentreBand.y2, 0, 0, nullptr},  // 24 cyan bar
  {Shape::Bar, kGreenBar.colour, kGreenBar.left, kBarTop, kGreenBar.left + kBarWidth - 1, kCentreBand.y2, 0, 0, nullptr},  // 25 green bar
  {Shape::Bar,                  5,   172, 333, 245, 369,   0,    0, nullptr},  // 26 second step
  {Shape::Bar,                  8,   246, 333, 319, 369,   0,    0, nullptr},  // 27 third step
  {Shape::Bar,                  7,   320, 333, 393, 369,   0,    0, nullptr},  // 28 fourth step
  {Shape::Bar,                 12,   302, 407, 338, 459,   0,    0, nullptr},  // 29 red block
  {Shape::Bar,                 12,   306, 460, 334, 460,   0,    0, nullptr},  // 30 foot of the red block
  {Shape::Bar, kRedBar.colour, kRedBar.left, kBarTop, kRedBar.left + kBarWidth - 1, kCentreBand.y2, 0, 0, nullptr},  // 31 red bar
  {Shape::Gratings,            15,     0, 258,   0, 332,   0,    0, nullptr},  // 32 gratings
  {Shape::Bar,                 13,    44, 240,  78, 442,   0,    0, nullptr},  // 33 left column, lower part
  {Shape::Bar, kMagentaBar.colour, kMagentaBar.left, kBarTop, kMagentaBar.left + kBarWidth - 1, kCentreBand.y2, 0, 0, nullptr},  // 34 magenta bar
  {Shape::Bar,                  0,   101, 222, 539, 258,   0,    0, nullptr},  // 35 clock strip
  {Shape::Line,                 0,   540, 226, 540, 253,   0,    0, nullptr},  // 36 right end of the strip at the rim
  {Shape::Line,                 0,   100, 226, 100, 253,   0,    0, nullptr},  // 37 left end of the strip at the rim
  {Shape::Bar, 0, kCentreBox.x1, kCentreBox.y1, kCentreBox.x2, kCentreBox.y2, 0, 0, nullptr},  // 38 centre box
  {Shape::Bar,                  0,   143, 333, 173, 369,   0,    0, nullptr},  // 39 darkest step
  {Shape::Bar, 0, kBottomCaptionBox.x1, kBottomCaptionBox.y1, kBottomCaptionBox.x2, kBottomCaptionBox.y2, 0, 0, nullptr},  // 40 bottom caption box
  {Shape::Bar,                  0,   148, 111, 495, 147,   0,    0, nullptr},  // 41 ground of the block row
  {Shape::Bar,                 15,   100, 239, 540, 240,   0,    0, nullptr},  // 42 horizontal arm of the centre cross
  {Shape::Bar,                 15,   319, 186, 320, 292,   0,    0, nullptr},  // 43 vertical arm of the centre cross
  {Shape::BarsAcross,          15,   116, 222, 117, 258,  37,  530, nullptr},  // 44 ticks in the strip
  {Shape::Bar,                  2,    44,  38,  78, 239,   0,    0, nullptr},  // 45 left column, upper part
  {Shape::Bar,                  3,   562,  38, 596, 240,   0,    0, nullptr},  // 46 right column, upper part
  {Shape::Bar,                  6,   562, 240, 596, 442,   0,    0, nullptr},  // 47 right column, lower part
  {Shape::Bar,                  6,    79,  38, 115, 109,   0,    0, nullptr},  // 48 upper left corner block
  {Shape::Bar,                  6,   525,  38, 561, 109,   0,    0, nullptr},  // 49 upper right corner block
  {Shape::Bar,                  4,    79, 371, 115, 442,   0,    0, nullptr},  // 50 lower left corner block
  {Shape::Bar,                  4,   525, 371, 561, 442,   0,    0, nullptr},  // 51 lower right corner block
  {Shape::BarsAcross,           1,   146, 111, 174, 147,  58,  436, nullptr},  // 52 the six blocks of the block row
  {Shape::Bar,                  1,   495, 111, 498, 147,   0,    0, nullptr},  // 53 end strip of the block row
  {Shape::Bar,                  1,   394, 333, 467, 369,   0,    0, nullptr},  // 54 lightest step
  {Shape::SmallText,            0,   545, 428,   0,   0,   0,    0, "R  K"},   // 55 monogram letters
  {Shape::SmallText,            0,   557, 427,   0,   0,   0,    0, "c"},      // 56 monogram centre letter
  {Shape::Circle,               0,   560, 431,   5,   0,   0,    0, nullptr},  // 57 ring around the "c"
  {Shape::TopCaption,          15,     0,  37,   0,   0,   0,    0, nullptr},  // 58 top caption
  {Shape::TopCaption,          15,     1,  37,   0,   0,   0,    0, nullptr},  // 59 top caption, bold copy
  {Shape::BottomCaption,       15,     0, 370,   0,   0,   0,    0, nullptr},  // 60 bottom caption
  {Shape::BottomCaption,       15,     1, 370,   0,   0,   0,    0, nullptr},  // 61 bottom caption, bold copy
}};
// clang-format on

void drawGratings(const Step& step) {
  setfillstyle(kSolidFill, step.colour);
  int16_t x = kGratingStartX;
  for (const CardGrating& group : kCardGratings) {
    do {
      bar(x, step.y1, x + group.width - 1, step.y2);
      x = static_cast<int16_t>(x + group.pitch);
    } while (x <= group.limit);
  }
}

// Draws a caption centred on kCaptionCentreX in the caption style. The width
// is halved as a real number and rounded half away from zero, so an odd width
// puts the extra pixel on the left.
void drawCaption(const std::string& text, const Step& step) {
  setcolor(step.colour);
  settextstyle(kSansSerifFont, kHorizontalText, kCaptionFontSize);
  int width = textwidth(text.c_str());
  int x = kCaptionCentreX - static_cast<int>(roundHalfAway(width / 2.0));
  outtextxy(x + step.x1, step.y1, text.c_str());
}

void drawStep(const Step& step) {
  switch (step.shape) {
    case Shape::Bar:
      setfillstyle(kSolidFill, step.colour);
      bar(step.x1, step.y1, step.x2, step.y2);
      break;
    case Shape::Line:
      setcolor(step.colour);
      line(step.x1, step.y1, step.x2, step.y2);
      break;
    case Shape::Sector:
      setfillstyle(kSolidFill, step.colour);
      setcolor(step.colour);
      sector(kCircleX, kCircleY, step.x1, step.y1, kCircleXRadius, kCircleYRadius);
      break;
    case Shape::Circle:
      setcolor(step.colour);
      circle(step.x1, step.y1, step.x2);
      break;
    case Shape::SmallText:
      setcolor(step.colour);
      settextstyle(kDefaultFont, kHorizontalText, 0);
      outtextxy(step.x1, step.y1, step.text);
      break;
    case Shape::TopCaption:
      drawCaption(state.topText, step);
      break;
    case Shape::BottomCaption:
      drawCaption(state.bottomText, step);
      break;
    case Shape::LinePairsAcross:
      setcolor(step.colour);
      for (int16_t x = step.x1; x <= step.limit; x = static_cast<int16_t>(x + step.pitch)) {
        line(x, step.y1, x, step.y2);
        line(x + 1, step.y1, x + 1, step.y2);
      }
      break;
    case Shape::LinePairsDown:
      setcolor(step.colour);
      for (int16_t y = step.y1; y <= step.limit; y = static_cast<int16_t>(y + step.pitch)) {
        line(step.x1, y, step.x2, y);
        line(step.x1, y + 1, step.x2, y + 1);
      }
      break;
    case Shape::BarsAcross:
      setfillstyle(kSolidFill, step.colour);
      for (int16_t x = step.x1; x <= step.limit; x = static_cast<int16_t>(x + step.pitch)) {
        bar(x, step.y1, x + (step.x2 - step.x1), step.y2);
      }
      break;
    case Shape::Gratings:
      drawGratings(step);
      break;
  }
}

}  // namespace

void drawTestCard() {
  setlinestyle(kSolidLine, 0, 1);
  for (const Step& step : kCardSteps) drawStep(step);
}
