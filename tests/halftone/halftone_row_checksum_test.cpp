// Whole rows pinned by checksum: long photo-like rows of short runs, every mode,
// colour and monochrome, odd pixel counts and column phases that do not start at
// 0. The sums were taken from the halftoner before its inner loops were reworked
// for speed, so any output byte or ink flag that moves shows here. Pattern sets
// of widths the built-in ones do not have (narrow, odd, wider than a 64-bit
// window) take the other fetch paths.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/checksum.h"
#include "halftone/halftone_row.h"

namespace qv {
namespace {

using test::Fnv;
using test::SplitMix;

struct Runs {
  std::vector<uint8_t> c, m, y, k;
  std::vector<uint16_t> runs;
};

// Runs of 1 to 4 pixels whose values wander, with some planes empty now and then
// and an occasional white gap (short ones are looked up, long ones skipped).
Runs photoRow(SplitMix& rng, int n) {
  Runs r;
  int tone[4] = {rng.below(256), rng.below(256), rng.below(256), rng.below(256)};
  for (int left = n; left > 0;) {
    int len = rng.below(4) + 1;
    uint8_t v[4];
    if (rng.below(16) == 0) {
      len = rng.below(24) + 1;
      v[0] = v[1] = v[2] = v[3] = 0;
    } else {
      for (int i = 0; i < 4; ++i) {
        tone[i] = (tone[i] + rng.below(41) - 20) & 255;
        v[i] = static_cast<uint8_t>(rng.below(8) == 0 ? 0 : tone[i]);
      }
    }
    len = len < left ? len : left;
    r.c.push_back(v[0]);
    r.m.push_back(v[1]);
    r.y.push_back(v[2]);
    r.k.push_back(v[3]);
    r.runs.push_back(static_cast<uint16_t>(len));
    left -= len;
  }
  return r;
}

// Sums the rows of a run of page rows through the tables, output rows prefilled
// with noise so that the merge of the last byte and untouched bytes count too.
uint64_t rowsChecksum(const DitherTables& t, bool color, bool fine, uint32_t seed) {
  SplitMix rng{seed};
  ColorParams cp;
  cp.isColor = color;
  cp.fineMode = fine;
  const int widths[] = {4759, 4760, 1001, 37, 9, 1};
  Fnv sum;
  for (int w : widths) {
    for (int row = 0; row < 6; ++row) {
      const Runs r = photoRow(rng, w);
      const int x = rng.below(1000);
      const int y = rng.below(20000);
      const std::size_t bytes = (fine ? (w + 1) / 2 : (w + 7) / 8) + 2;
      std::vector<uint8_t> out[4];
      for (auto& o : out) {
        o.resize(bytes);
        for (auto& b : o) b = static_cast<uint8_t>(rng.next());
      }
      const qv::RunRow runs{r.c.data(), r.m.data(),    r.y.data(),
                            r.k.data(), r.runs.data(), static_cast<int>(r.runs.size())};
      const uint8_t ink =
          halftoneRow(t, cp, runs, x, y, w,
                      PlaneRows{out[1].data(), out[2].data(), out[3].data(), out[0].data()});
      sum.add(ink);
      for (int p = 0; p < (color ? 4 : 1); ++p) sum.add(out[p].data(), out[p].size());
    }
  }
  return sum.h;
}

struct PinCase {
  int mode;
  bool color;
  uint64_t sum;
};

TEST(HalftoneChecksum, BuiltInSetsInEveryMode) {
  const PinCase cases[] = {
      {0, true, 4452279566440151074u},  {0, false, 873968945887310826u},
      {1, true, 12093230061052233924u}, {1, false, 6002945749977864989u},
      {2, true, 16092122276097309052u}, {2, false, 18170530367486755288u},
      {3, true, 7583253840797155533u},  {3, false, 4103858494494380506u},
  };
  for (const PinCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.color ? " colour" : " mono"));
    DitherTables t;
    useBuiltInDither(t, c.mode, c.color);
    EXPECT_EQ(rowsChecksum(t, c.color, (c.mode & 1) != 0, 1000u + c.mode), c.sum);
    // The built-in 1-bit sets are nested: their threshold lines give the same rows.
    prepareThresholds(t, 4760);
    for (int p = 0; p < (c.color ? 4 : 1); ++p) {
      EXPECT_EQ(t.thresholds[p].usable(), (c.mode & 1) == 0) << "plane " << p;
      EXPECT_EQ(t.emptyLevel0[p], (c.mode & 1) != 0) << "plane " << p;
      // Exposures 0, 2, ..., 14 and 15: seven steps of two and one of one.
      EXPECT_EQ(t.steps[p].count, (c.mode & 1) ? 8u : 0u) << "plane " << p;
    }
    EXPECT_EQ(rowsChecksum(t, c.color, (c.mode & 1) != 0, 1000u + c.mode), c.sum);
  }
}

// Nested patterns of other sizes, from random threshold matrices: the threshold
// lines and the pattern lookup give the same rows. Patterns that are not nested
// get no lines.
TEST(HalftoneChecksum, ThresholdLinesMakeTheRowsOfThePatterns) {
  const int sizes[][2] = {{24, 24}, {40, 40}, {5, 3}, {57, 2}, {1, 1}, {100, 7}};
  SplitMix rng{4242};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
    std::vector<uint8_t> data[4];
    DitherTables t;
    t.isColor = 1;
    for (int p = 0; p < 4; ++p) {
      DitherSet& s = t.planes[p];
      s.width = static_cast<uint16_t>(size[0]);
      s.height = static_cast<uint16_t>(size[1]);
      s.bytesPerLevel = (uint32_t{s.width} * s.height + 7) / 8;
      std::vector<int> first(uint32_t{s.width} * s.height);
      for (int& f : first) f = 1 + static_cast<int>(rng.below(256));  // 256: never
      data[p].assign(256 * s.bytesPerLevel, 0);
      for (int level = 0; level < 256; ++level) {
        uint8_t* pattern = data[p].data() + level * s.bytesPerLevel;
        for (std::size_t pos = 0; pos < first.size(); ++pos) {
          if (level >= first[pos]) pattern[pos / 8] |= static_cast<uint8_t>(0x80 >> (pos % 8));
        }
        s.levels[level] = pattern;
      }
    }
    const uint64_t lookedUp = rowsChecksum(t, true, false, 9);
    const uint64_t lookedUpMono = rowsChecksum(t, false, false, 10);
    prepareThresholds(t, 4760);
    for (int p = 0; p < 4; ++p) ASSERT_TRUE(t.thresholds[p].usable());
    EXPECT_EQ(rowsChecksum(t, true, false, 9), lookedUp);
    EXPECT_EQ(rowsChecksum(t, false, false, 10), lookedUpMono);
    // A dot that a higher level loses, or one at level 0: no lines for that plane.
    data[1][254 * t.planes[1].bytesPerLevel] |= 0x80;  // a dot at level 254 ...
    data[1][255 * t.planes[1].bytesPerLevel] &= 0x7F;  // ... that level 255 lacks
    data[2][0] |= 0x80;                                // a dot at level 0
    prepareThresholds(t, 4760);
    EXPECT_TRUE(t.thresholds[0].usable());
    EXPECT_FALSE(t.thresholds[1].usable());
    EXPECT_FALSE(t.thresholds[2].usable());
  }
}

// 4-bit sets of other sizes whose exposures never fall as the level rises, as
// exposure steps: the steps and the pattern lookup give the same rows. Some
// exposures are skipped at every position (as the built-in sets skip the odd
// ones), some rise by several at once, some are never reached. An exposure
// that falls, or one above 15, leaves the plane to the lookup.
TEST(HalftoneChecksum, ExposureStepsMakeTheRowsOfThePatterns) {
  const int sizes[][2] = {{12, 12}, {20, 20}, {6, 6}, {1, 1}, {3, 5}, {25, 2}, {40, 3}};
  SplitMix rng{777};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
    std::vector<uint8_t> data[4];
    DitherTables t;
    t.mode = 1;
    t.isColor = 1;
    for (int p = 0; p < 4; ++p) {
      DitherSet& s = t.planes[p];
      s.width = static_cast<uint16_t>(size[0] * 8);
      s.height = static_cast<uint16_t>(size[1]);
      s.bytesPerLevel = static_cast<uint32_t>(size[0] * size[1]);
      const std::size_t positions = s.bytesPerLevel;
      // first[v][pos]: the level from which pos exposes v or more (256: never).
      std::vector<std::vector<int>> first(16, std::vector<int>(positions, 0));
      const int top = 1 + static_cast<int>(rng.below(15));  // the highest exposure there is
      for (int v = 1; v <= 15; ++v) {
        const bool joined = v > 1 && rng.below(2) == 0;  // reached with v - 1 everywhere
        for (std::size_t pos = 0; pos < positions; ++pos) {
          const int below = v == 1 ? 1 : first[v - 1][pos];
          first[v][pos] =
              v > top ? 256
              : joined || below == 256
                  ? below
                  : below + static_cast<int>(rng.below(static_cast<uint32_t>(257 - below)));
        }
      }
      data[p].assign(256 * positions, 0);
      for (int level = 0; level < 256; ++level) {
        for (std::size_t pos = 0; pos < positions; ++pos) {
          int e = 0;
          while (e < 15 && first[e + 1][pos] <= level) ++e;
          data[p][level * positions + pos] = static_cast<uint8_t>(e);
        }
        s.levels[level] = data[p].data() + level * positions;
      }
    }
    const uint64_t lookedUp = rowsChecksum(t, true, true, 21);
    const uint64_t lookedUpMono = rowsChecksum(t, false, true, 22);
    prepareThresholds(t, 4760);
    for (int p = 0; p < 4; ++p) ASSERT_TRUE(t.steps[p].usable()) << "plane " << p;
    EXPECT_EQ(rowsChecksum(t, true, true, 21), lookedUp);
    EXPECT_EQ(rowsChecksum(t, false, true, 22), lookedUpMono);
    // An exposure that falls at level 200, and one of 16: no steps for those planes.
    data[1][200 * t.planes[1].bytesPerLevel] = 15;
    data[1][201 * t.planes[1].bytesPerLevel] = 0;
    data[2][255 * t.planes[2].bytesPerLevel] = 16;
    prepareThresholds(t, 4760);
    EXPECT_TRUE(t.steps[0].usable());
    EXPECT_FALSE(t.steps[1].usable());
    EXPECT_FALSE(t.steps[2].usable());
    EXPECT_TRUE(t.emptyLevel0[1] && t.emptyLevel0[2]);
  }
}

// Random patterns of the given row lengths (bits, or pixels at the fine
// resolution) for K, C, M, Y.
struct RandomSets {
  std::vector<uint8_t> data[4];
  DitherTables t;
  RandomSets(SplitMix& rng, bool fine, const int (&lengths)[4], const int (&heights)[4]) {
    for (int p = 0; p < 4; ++p) {
      DitherSet& s = t.planes[p];
      s.width = static_cast<uint16_t>(fine ? lengths[p] * 8 : lengths[p]);
      s.height = static_cast<uint16_t>(heights[p]);
      s.bytesPerLevel = (uint32_t{s.width} * s.height + 7) / 8;
      data[p].resize(256 * s.bytesPerLevel);
      for (int level = 0; level < 256; ++level) {
        uint8_t* pattern = data[p].data() + level * s.bytesPerLevel;
        for (uint32_t i = 0; i < s.bytesPerLevel; ++i) {
          // Darker levels print more; level 0 prints nothing, as in the built-in sets.
          const uint8_t v = static_cast<uint8_t>(rng.next());
          pattern[i] = fine ? static_cast<uint8_t>(rng.below(256) < level ? v & 15 : 0)
                            : static_cast<uint8_t>(
                                  level ? v & static_cast<uint8_t>(rng.next() | (level >> 1)) : 0);
        }
        s.levels[level] = pattern;
      }
    }
  }
};

TEST(HalftoneChecksum, PatternSetsOfOtherWidths) {
  struct Case {
    bool fine;
    int lengths[4];
    int heights[4];
    uint64_t colorSum, monoSum;
  };
  const Case cases[] = {
      {false, {5, 13, 1, 3}, {3, 7, 1, 2}, 8938970849562028571u, 17410895597432040150u},
      {false, {57, 77, 64, 100}, {5, 3, 9, 11}, 4599624539537521665u, 2392086873884317305u},
      {false, {8, 56, 17, 33}, {1, 6, 13, 4}, 17742630735142025020u, 1773088052017226951u},
      {true, {1, 3, 7, 25}, {2, 5, 1, 9}, 12047280265926121714u, 8410625977621297185u},
  };
  uint32_t seed = 77;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "lengths " << c.lengths[0] << "," << c.lengths[1] << ","
                                    << c.lengths[2] << "," << c.lengths[3]);
    SplitMix rng{seed++};
    RandomSets sets(rng, c.fine, c.lengths, c.heights);
    EXPECT_EQ(rowsChecksum(sets.t, true, c.fine, seed), c.colorSum);
    EXPECT_EQ(rowsChecksum(sets.t, false, c.fine, seed + 100), c.monoSum);
    // The same rows by the per-pixel paths (level 0 prints nothing in these sets).
    sets.t.mode = c.fine ? 1 : 0;
    sets.t.isColor = 1;
    prepareThresholds(sets.t, 4760);
    EXPECT_EQ(rowsChecksum(sets.t, true, c.fine, seed), c.colorSum);
    EXPECT_EQ(rowsChecksum(sets.t, false, c.fine, seed + 100), c.monoSum);
  }
}

}  // namespace
}  // namespace qv
