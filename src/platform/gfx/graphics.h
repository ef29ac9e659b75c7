// Drawing services over the one 640x480 framebuffer of colour numbers 0..15.
//
// The operations keep the names and meanings of the classic PC graphics
// library the card was designed for: a current colour, fill style, line style
// and text style that each caller sets before it draws; rectangles and lines
// include both ends; everything is clipped at the screen edge; text sets only
// its glyphs' pixels with its top-left corner at the point given.
#pragma once

#include "gfx/framebuffer.h"
#include "gfx/text_drawing.h"

// Text directions, fill patterns and line styles the program uses (the
// fonts are in gfx/text_drawing.h).
constexpr int kHorizontalText = 0;
constexpr int kSolidFill = 1;
constexpr int kSolidLine = 0;

// Clears the framebuffer, the palette and every drawing setting, and marks the
// graphics as not initialised: the state of a process that has just started.
void resetGraphics();

// Opens the screen through the installed platform. graphDriver 0 detects
// the adapter; the mode becomes 640x480 in 16 colours. On failure the
// graphics stay uninitialised and graphresult() is negative.
void initgraph(int* graphDriver, int* graphMode, const char* pathToDriver);
int graphresult();
// Closes the screen: the text screen of before the start comes back.
void restorecrtmode();

// Every call below ends the program with exit code 1 and the message
// "BGI Error: Graphics not initialized (use InitGraph)" (speaker silenced
// first) when the graphics screen is not open.
void setrgbpalette(int entry, int red, int green, int blue);
void setcolor(int colour);
void setfillstyle(int pattern, int colour);
void setlinestyle(int lineStyle, unsigned pattern, int thickness);
void settextstyle(int font, int direction, int charSize);

void bar(int x1, int y1, int x2, int y2);
void line(int x1, int y1, int x2, int y2);
void circle(int x, int y, int radius);
// Filled slice, outlined (arc and both radii) in the current colour.
// Angles in degrees counter-clockwise from 3 o'clock.
void sector(int x, int y, int startAngle, int endAngle, int xRadius, int yRadius);
// numPoints corners as x, y pairs; filled and outlined, closed automatically.
void fillpoly(int numPoints, const int* polyPoints);
void outtextxy(int x, int y, const char* text);
int textwidth(const char* text);
int textheight(const char* text);
