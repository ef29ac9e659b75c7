// Circles, filled slices of an ellipse and filled polygons, in explicit colours.
#pragma once

#include <cstdint>

// The outline of a circle of the given radius (midpoint algorithm).
void drawCircle(int x, int y, int radius, uint8_t colour);

// A slice of the ellipse with radii rx, ry from startAngle to endAngle
// (degrees counter-clockwise from 3 o'clock), filled with fill and outlined
// (arc and both radii) in outline. Two slices that share an angle leave no
// gap between them.
void drawSector(int x, int y, int startAngle, int endAngle, int xRadius, int yRadius, uint8_t fill,
                uint8_t outline);

// A closed polygon of numPoints corners (x, y pairs), filled by the
// even-odd rule at pixel centres and outlined edge by edge.
void drawPolygon(int numPoints, const int* polyPoints, uint8_t fill, uint8_t outline);
