// The level coder pinned by checksum on long rows of every kind it meets: the
// fine resolution's photo rows (short runs of 00 and FF side by side, dot
// edges between them), white and solid stretches longer than a code, runs
// that cross every byte boundary of the coder's masks, and rows longer than
// 4096 bytes for the first pass alone. The sums were taken from the coder
// before it was reworked for speed, so any code that moves shows here, valid
// or not.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/checksum.h"
#include "compress/level_coder.h"

namespace qv {
namespace {

using test::Fnv;
using test::SplitMix;

// A dot screen's row at 4 bits: a period of a few bytes whose dot edges
// wander, as a photo's levels drift under the screen; now and then a white or
// solid stretch, or noise.
std::vector<uint8_t> screenRow(SplitMix& rng, uint32_t n) {
  static const uint8_t kEdges[] = {0x00, 0xFF, 0x0F, 0xF0, 0x01, 0x10, 0x11, 0xFE, 0xEF,
                                   0x2F, 0xF2, 0x20, 0x02, 0x8F, 0xF8, 0x44, 0xA6, 0x37};
  std::vector<uint8_t> row;
  const uint32_t period = 1 + static_cast<uint32_t>(rng.below(12));
  std::vector<uint8_t> cell(period);
  for (uint8_t& b : cell) b = kEdges[rng.below(sizeof kEdges)];
  while (row.size() < n) {
    switch (rng.below(40)) {
      case 0: {  // white or solid, across several codes
        const uint8_t fill = rng.below(2) ? 0x00 : 0xFF;
        row.insert(row.end(), static_cast<std::size_t>(1 + rng.below(70)), fill);
        break;
      }
      case 1:  // noise
        for (int i = rng.below(20); i > 0; --i) row.push_back(static_cast<uint8_t>(rng.next()));
        break;
      case 2:  // the dots grow or shrink somewhere
        cell[static_cast<std::size_t>(rng.below(static_cast<int>(period)))] =
            kEdges[rng.below(sizeof kEdges)];
        break;
      default:
        row.insert(row.end(), cell.begin(), cell.end());
    }
  }
  row.resize(n);
  return row;
}

uint64_t codesChecksum(uint32_t seed, const std::vector<uint32_t>& lengths) {
  SplitMix rng{seed};
  Fnv sum;
  for (uint32_t n : lengths) {
    for (int i = 0; i < 40; ++i) {
      const std::vector<uint8_t> row = screenRow(rng, n);
      std::vector<uint8_t> codes(n + 1, 0xEE);
      const uint32_t count = encodeLevels(row.data(), n, codes.data());
      sum.add(&count, sizeof count);
      sum.add(codes.data(), codes.size());  // the byte past the row too: never written
      if (n <= kMaxLevelRowBytes) {
        std::vector<uint8_t> out(n + 1, 0xEE);
        uint8_t checksum = static_cast<uint8_t>(i);
        const uint32_t coded = encodeLevelRow(row.data(), out.data(), n, &checksum);
        sum.add(&coded, sizeof coded);
        sum.add(checksum);
        sum.add(out.data(), out.size());
      }
    }
  }
  return sum.h;
}

TEST(LevelCoderChecksum, ScreenRowsOfEveryLength) {
  EXPECT_EQ(codesChecksum(1, {1, 2, 3, 7, 8, 9, 63, 64, 65, 127, 128, 129, 200}),
            13491351359130709131u);
  EXPECT_EQ(codesChecksum(2, {620, 2379, 2380, 2880, 4095, 4096}), 17927450973121618823u);
  // Past the second pass's buffer, the first pass alone.
  EXPECT_EQ(codesChecksum(3, {4097, 5000, 8191, 8192, 8193}), 2025163375231841976u);
}

}  // namespace
}  // namespace qv
