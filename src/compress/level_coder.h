#pragma once
// The level coder for 4-bit plane rows: each pixel is reduced to one of nine
// levels and the row is coded into level codes (every one 0x10 or more), which
// packRepeats then packs.
#include <cstdint>

namespace qv {

// The longest row the coder takes: its level codes go through a fixed buffer.
inline constexpr uint32_t kMaxLevelRowBytes = 4100;

// A pixel nibble as the printer receives it: 15 stays, others lose bit 0.
constexpr uint8_t reduceLevelByte(uint8_t b) {
  const uint8_t h = b >> 4 == 15 ? 0xF0 : b & 0xE0;
  const uint8_t l = (b & 15) == 15 ? 0x0F : b & 0x0E;
  return h | l;
}

// Codes rowBytes row bytes into level codes at codes (at most rowBytes of
// them, one or more row bytes per code). Returns the number of codes.
uint32_t encodeLevels(const uint8_t* row, uint32_t rowBytes, uint8_t* codes);

// A RowCoder: encodeLevels, then packRepeats into out with the checksum.
// Writes at most rowBytes bytes and nothing beyond its result. Rows above
// kMaxLevelRowBytes are refused: nothing written, result 0.
uint32_t encodeLevelRow(const uint8_t* row, uint8_t* out, uint32_t rowBytes, uint8_t* checksum);

}  // namespace qv
