/*
 * Finds a built-in table by name and decodes it in place, as a 17 x 17 x 17 grid of four
 * little-endian 16-bit values per entry.
 */
#pragma once
// Reading the built-in ColorTable blocks in the tests.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "embedded.h"

namespace qv::test {

inline uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint16_t le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline std::span<const uint8_t> tableFile(const std::string& name) {
  return embedded::find(embedded::colorTables(), name);
}

using Entry = std::array<int, 4>;

struct TableView {
  std::span<const uint8_t> bytes;
  const uint8_t* data() const { return bytes.data() + le32(bytes.data() + 4); }
  // Each index runs from 0 to 16, blue fastest: (1, 2, 3) is entry 289 + 34 + 3 = 326, at byte
  // 2608.
  Entry at(int r, int g, int b) const {
    const uint8_t* e = data() + (r * 289 + g * 17 + b) * 8;
    return {le16(e), le16(e + 2), le16(e + 4), le16(e + 6)};
  }
  // Undoes that numbering: 326 gives 1, 19 % 17 = 2 and 3.
  Entry entry(int i) const { return at(i / 289, i / 17 % 17, i % 17); }
};

}  // namespace qv::test
