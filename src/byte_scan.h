#pragma once
// Scanning long stretches of one byte value (white page areas, solid plane rows)
// eight bytes at a time.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qv {

// The first index in [from, end) whose byte is not fill, or end.
inline std::size_t findNotByte(const uint8_t* bytes, std::size_t from, std::size_t end,
                               uint8_t fill) {
  const uint64_t pattern = 0x0101010101010101ull * fill;
  std::size_t i = from;
  // 32 bytes a step while all of them match, then 8, then single bytes.
  for (; i + 32 <= end; i += 32) {
    uint64_t w[4];
    std::memcpy(w, bytes + i, 32);
    if (((w[0] ^ pattern) | (w[1] ^ pattern) | (w[2] ^ pattern) | (w[3] ^ pattern)) != 0) break;
  }
  for (; i + 8 <= end; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    if (word != pattern) break;
  }
  while (i < end && bytes[i] == fill) ++i;
  return i;
}

}  // namespace qv
