// One captured frame as the verifier reads it: 8-bit Y'CbCr planes and where the chroma samples
// sit.
#pragma once

#include <cstdint>
#include <vector>

// The code range a capture says it uses.
enum class CodeRange { Limited, Full };

// Where a chroma sample sits relative to the luma samples it covers.
enum class ChromaSiting {
  Centred,  // between its luma samples both ways (C420jpeg, C420, C422, C444)
  Left,     // on the left luma column, centred vertically (C420mpeg2)
  TopLeft,  // on the top-left luma sample (C420paldv)
};

struct Picture {
  int width = 0;
  int height = 0;
  // Chroma plane size; 0 for a monochrome capture, which has no chroma.
  int chromaWidth = 0;
  int chromaHeight = 0;
  ChromaSiting siting = ChromaSiting::Centred;
  std::vector<uint8_t> luma;  // width * height
  std::vector<uint8_t> cb;    // chromaWidth * chromaHeight
  std::vector<uint8_t> cr;

  bool hasChroma() const { return chromaWidth > 0; }
  uint8_t lumaAt(int x, int y) const { return luma[static_cast<std::size_t>(y) * width + x]; }
  // Luma at a point in pixel-centre coordinates (pixel x covers x-0.5..x+0.5),
  // bilinear between the four nearest samples, held at the frame's edge.
  double lumaSample(double x, double y) const;
  // The luma position (pixel-centre coordinates) of chroma sample i across
  // or j down.
  double chromaCentreX(int i) const;
  double chromaCentreY(int j) const;
};
