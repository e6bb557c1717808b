#pragma once
// The per-pixel halftoning kernels. Where every plane's dots depend on each
// pixel's own level alone (nested 1-bit patterns with an empty level 0, 4-bit
// patterns with an empty level 0), a row need not be walked run by run: its
// levels are laid out one per pixel and every plane's row is made from them
// many pixels at a time, the same bytes the run-by-run procedures make.
#include <cstdint>

#include "halftone/dither_tables.h"

namespace qv {

// The widest row the kernels lay out: the widest 1-bit plane row.
inline constexpr uint32_t kKernelRowPixels = 23040;

// One plane of the row being halftoned.
struct KernelPlane {
  const uint8_t* values = nullptr;  // the plane's run values
  uint8_t* out = nullptr;           // its packed row
  uint32_t phase = 0;               // column phase of the row's first pixel
  uint32_t patternRow = 0;          // y mod the pattern height
  // 1 bit: the plane's threshold lines.
  const ThresholdLines* thresholds = nullptr;
  // 4 bits: level 0's row of exposures (the levels follow bytesPerLevel
  // apart) and the pixels of a pattern row.
  const uint8_t* exposures = nullptr;
  uint32_t bytesPerLevel = 0;
  uint32_t length = 0;
  // 4 bits: the plane's exposure steps, where it has them.
  const ExposureSteps* steps = nullptr;
  uint32_t ink = 0;  // set by the kernel: non-zero when the row has ink
};

// The 1-bit row where every plane has threshold lines: each plane's dots are
// its levels against its thresholds. False, with nothing written, when the
// runs do not cover the row exactly or it is wider than kKernelRowPixels.
bool thresholdRow(KernelPlane* planes, int planeCount, const uint16_t* runs, int runCount,
                  uint32_t n);

// The 4-bit row where every plane's level 0 is empty (so that a white run
// looked up gives what the white skip gives): each pixel's exposure is read
// from its level's pattern row at its column, two pixels to the byte. False,
// with nothing written, as thresholdRow.
bool exposureRow(KernelPlane* planes, int planeCount, const uint16_t* runs, int runCount,
                 uint32_t n);

// The same row where every plane has its exposure steps and the processor
// AVX2: each pixel's exposure is the sum of the steps its level exceeds,
// thirty-two pixels at a time. False, with nothing written, where exposureRow
// has to make the row.
bool exposureStepRow(KernelPlane* planes, int planeCount, const uint16_t* runs, int runCount,
                     uint32_t n);

}  // namespace qv
