#pragma once
// Colour and halftone parameters of one job. The job set-up fills the job-start
// fields from the print parameters; loading the colour table sets blackPoint and
// the contents of grid. Every other stage only reads the record.
#include <array>
#include <cstddef>
#include <cstdint>

namespace qv {

// A 17 x 17 x 17 grid of four uint16 values (C, M, Y, K), or a 256-byte grey curve
// at its start.
inline constexpr std::size_t kColorGridBytes = 17 * 17 * 17 * 8;

struct ColorParams {
  int16_t isColor = 0;     // 1 colour job, 0 monochrome
  int16_t brightness = 0;  // (B * 255) >> 7
  int16_t contrast = 0;
  int16_t blueKey = 0;  // key * 255 / 128, 0 for monochrome
  int16_t greenKey = 0;
  int16_t redKey = 0;
  int16_t saturation = 0;    // 0 for monochrome
  int16_t matchingMode = 0;  // 0 Normal, 3 Vivid, 4 None (always 4 for monochrome)
  int16_t fineMode = 0;      // 1 at the fine resolution
  int16_t improveGray = 0;
  int16_t enhanceBlack = 0;
  int16_t pureBlack = 0;
  uint8_t adjust = 0;                   // 1 when any tone or key value is non-zero
  std::array<uint8_t, 4> blackPoint{};  // C, M, Y, K printed for input black
  uint8_t* grid = nullptr;              // the job's colour work area, kColorGridBytes
};

}  // namespace qv
