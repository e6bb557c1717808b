#pragma once
// The common signature of the plane-row coders and the count form they share.
#include <cstdint>

namespace qv {

// Codes one plane row of rowBytes bytes at out and returns the coded length.
// Every returned byte is added to *checksum (mod 256); bytes the coder may
// leave beyond its result are scratch and not summed.
using RowCoder = uint32_t (*)(const uint8_t* row, uint8_t* out, uint32_t rowBytes,
                              uint8_t* checksum);

// Writes count as floor(count / 255) bytes 0xFF and one byte count % 255
// (0 -> 00, 255 -> FF 00). Returns the number of bytes written.
uint32_t countExtension(uint8_t* out, uint32_t count);

// Bytes countExtension writes for count.
constexpr uint32_t countExtensionSize(uint32_t count) {
  return count / 255 + 1;
}

// Adds bytes [begin, end) to an 8-bit running sum.
inline uint8_t addToChecksum(uint8_t sum, const uint8_t* begin, const uint8_t* end) {
  uint32_t s = sum;
  for (const uint8_t* p = begin; p != end; ++p) s += *p;
  return static_cast<uint8_t>(s);
}

}  // namespace qv
