#pragma once
// Halftoning of one converted row (runs of C, M, Y, K values) into packed plane
// rows: 1 bit per pixel at the normal resolution, 4 bits at the fine resolution.
#include <cstdint>

#include "color/color_params.h"
#include "halftone/dither_tables.h"

namespace qv {

inline constexpr uint8_t kInkK = 0x01, kInkC = 0x02, kInkM = 0x04, kInkY = 0x08;

// A converted row in run form, as convertRow leaves it: per run one C, M, Y and
// K value (K alone for a monochrome job) and a length.
struct RunRow {
  const uint8_t* c = nullptr;
  const uint8_t* m = nullptr;
  const uint8_t* y = nullptr;
  const uint8_t* k = nullptr;
  const uint16_t* runs = nullptr;
  int runCount = 0;
};

// The packed rows of the four planes; a monochrome job writes k alone.
struct PlaneRows {
  uint8_t* c = nullptr;
  uint8_t* m = nullptr;
  uint8_t* y = nullptr;
  uint8_t* k = nullptr;
};

// x is the page column of the row's first pixel, y the page row (it picks the
// pattern row), n the pixel count, which the run lengths add up to. Writes
// ceil(n / 8) or ceil(n / 2) bytes of each plane row and returns the ink flags:
// bit 0 K, bit 1 C, bit 2 M, bit 3 Y.
// Whether every plane's dots depend on each pixel's own values alone, however
// the row is cut into runs: patterns with an empty level 0 print a white run as
// its pixels would print one by one. Then a row may be converted pixel by pixel.
bool dotsPerPixel(const DitherTables& tables, const ColorParams& cp);

uint8_t halftoneRow(const DitherTables& tables, const ColorParams& cp, const RunRow& row, int x,
                    int y, int n, const PlaneRows& out);

}  // namespace qv
