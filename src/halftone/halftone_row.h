#pragma once
// Halftoning of one converted row (runs of C, M, Y, K values) into packed plane
// rows: 1 bit per pixel at the normal resolution, 4 bits at the fine resolution.
#include <cstdint>

#include "color/color_params.h"
#include "halftone/dither_tables.h"

namespace qv {

inline constexpr uint8_t kInkK = 0x01, kInkC = 0x02, kInkM = 0x04, kInkY = 0x08;

// x is the page column of the row's first pixel, y the page row (it picks the
// pattern row), n the pixel count, which the run lengths add up to. Writes
// ceil(n / 8) or ceil(n / 2) bytes of each plane row (the K row alone for a
// monochrome job) and returns the ink flags: bit 0 K, bit 1 C, bit 2 M, bit 3 Y.
uint8_t halftoneRow(const DitherTables& tables, const ColorParams& cp, const uint8_t* c,
                    const uint8_t* m, const uint8_t* yv, const uint8_t* k, const uint16_t* runs,
                    int runCount, int x, int y, int n, uint8_t* outC, uint8_t* outM, uint8_t* outY,
                    uint8_t* outK);

}  // namespace qv
