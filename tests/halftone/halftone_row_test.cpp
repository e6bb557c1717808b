// Row halftoning: the white skip, the merge of the last byte, the nibble rules of
// the fine resolution, pattern addressing and the ink flags.
#include "halftone/halftone_row.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

namespace qv {
namespace {

// Hand-made pattern sets: pattern(level, row, column) gives a bit (1 bit) or a
// pixel value (4 bits).
struct HandSet {
  uint16_t width = 0;  // bits
  uint16_t height = 0;
  std::vector<uint8_t> data;
};

using PatternFn = std::function<int(int level, int row, int column)>;

HandSet bitSet(uint16_t w, uint16_t h, const PatternFn& f) {
  HandSet s{w, h, {}};
  const uint32_t b = (w * h + 7) / 8;
  s.data.assign(256 * b, 0);
  for (int level = 0; level < 256; ++level)
    for (int r = 0; r < h; ++r)
      for (int col = 0; col < w; ++col)
        if (f(level, r, col)) {
          const int i = r * w + col;
          s.data[level * b + i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        }
  return s;
}

HandSet levelSet(int pixelsPerRow, uint16_t h, const PatternFn& f) {
  HandSet s{static_cast<uint16_t>(pixelsPerRow * 8), h, {}};
  const uint32_t b = pixelsPerRow * h;
  s.data.assign(256 * b, 0);
  for (int level = 0; level < 256; ++level)
    for (int r = 0; r < h; ++r)
      for (int col = 0; col < pixelsPerRow; ++col)
        s.data[level * b + r * pixelsPerRow + col] = static_cast<uint8_t>(f(level, r, col));
  return s;
}

DitherTables tablesOf(const std::vector<const HandSet*>& sets) {
  DitherTables t;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    DitherSet& d = t.planes[i];
    d.width = sets[i]->width;
    d.height = sets[i]->height;
    d.bytesPerLevel = static_cast<uint32_t>(sets[i]->data.size() / 256);
    for (int k = 0; k < 256; ++k) d.levels[k] = sets[i]->data.data() + k * d.bytesPerLevel;
  }
  t.isColor = sets.size() == 4;
  return t;
}

ColorParams params(bool color, bool fine) {
  ColorParams cp;
  cp.isColor = color;
  cp.fineMode = fine;
  return cp;
}

// A row given as runs; each run has a C, M, Y, K value.
struct RowRun {
  uint16_t len;
  uint8_t c, m, y, k;
};

struct Rows {
  std::vector<uint8_t> c, m, y, k;
  std::vector<uint16_t> runs;
  int n = 0;
  explicit Rows(const std::vector<RowRun>& rs) {
    for (const RowRun& r : rs) {
      c.push_back(r.c);
      m.push_back(r.m);
      y.push_back(r.y);
      k.push_back(r.k);
      runs.push_back(r.len);
      n += r.len;
    }
  }
};

RowRun kRun(uint16_t len, uint8_t k) {
  return {len, 0, 0, 0, k};
}

// Output rows prefilled with a marker, so that untouched bytes show.
struct Out {
  std::vector<uint8_t> c, m, y, k;
  explicit Out(std::size_t bytes, uint8_t fill = 0xEE)
      : c(bytes, fill), m(bytes, fill), y(bytes, fill), k(bytes, fill) {}
};

RunRow runRow(const Rows& r) {
  return {r.c.data(), r.m.data(),    r.y.data(),
          r.k.data(), r.runs.data(), static_cast<int>(r.runs.size())};
}

uint8_t runColor(const DitherTables& t, bool fine, const Rows& r, Out& o, int x = 0, int y = 0) {
  return halftoneRow(t, params(true, fine), runRow(r), x, y, r.n,
                     PlaneRows{o.c.data(), o.m.data(), o.y.data(), o.k.data()});
}

uint8_t runMono(const DitherTables& t, bool fine, const Rows& r, std::vector<uint8_t>& out,
                int x = 0, int y = 0) {
  return halftoneRow(t, params(false, fine), runRow(r), x, y, r.n,
                     PlaneRows{out.data(), out.data(), out.data(), out.data()});
}

// Every level prints every dot, level 0 included, so the skip is visible.
const HandSet kAllDots = bitSet(8, 1, [](int, int, int) { return 1; });

TEST(HalftoneBits, OneDarkPixelThenElevenWhite) {
  const DitherTables t = tablesOf({&kAllDots});
  std::vector<uint8_t> out = {0xAA, 0x5B, 0x77};
  EXPECT_EQ(runMono(t, false, Rows({kRun(1, 200), kRun(11, 0)}), out), 1);
  // The dark pixel and seven white ones, then four white pixels merged over the
  // low four bits that were there before; nothing after.
  EXPECT_EQ(out, (std::vector<uint8_t>{0x80, 0x0B, 0x77}));
}

TEST(HalftoneBits, LastByteKeepsItsBitsBeyondTheRow) {
  const DitherTables t = tablesOf({&kAllDots});
  std::vector<uint8_t> out = {0x00, 0x15, 0x77};
  EXPECT_EQ(runMono(t, false, Rows({kRun(13, 9)}), out), 1);
  EXPECT_EQ(out, (std::vector<uint8_t>{0xFF, 0xFD, 0x77}));
}

TEST(HalftoneBits, WhiteRunsLongerThanEightAreSkipped) {
  const DitherTables t = tablesOf({&kAllDots, &kAllDots, &kAllDots, &kAllDots});
  struct Case {
    const char* what;
    std::vector<RowRun> runs;
    std::vector<uint8_t> k;  // expected K row (the run's pixels are looked up unless skipped)
  };
  const Case cases[] = {
      {"nine white pixels are skipped", {kRun(4, 50), kRun(9, 0), kRun(3, 50)}, {0xF0, 0x07}},
      {"eight white pixels are looked up", {kRun(4, 50), kRun(8, 0), kRun(4, 50)}, {0xFF, 0xFF}},
      {"a colourant in the run means a lookup",
       {kRun(4, 50), {9, 0, 1, 0, 0}, kRun(3, 50)},
       {0xFF, 0xFF}},
      {"a skip from a byte boundary",
       {kRun(8, 50), kRun(17, 0), kRun(7, 50)},
       {0xFF, 0x00, 0x00, 0x7F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Out o(c.k.size() + 1);
    runColor(t, false, Rows(c.runs), o);
    std::vector<uint8_t> expected = c.k;
    expected.push_back(0xEE);
    EXPECT_EQ(o.k, expected);
  }
}

TEST(HalftoneBits, ThePhaseRunsOnThroughASkip) {
  // Column c of the pattern row prints at column c only: with the skip the dark
  // pixels after it still take the columns they stand in.
  const HandSet diagonal =
      bitSet(16, 16, [](int, int r, int col) { return col == r || col == 13; });
  const DitherTables t = tablesOf({&diagonal});
  std::vector<uint8_t> out(4, 0xEE);
  // Pixels 0..2 dark, 3..12 white (skipped), 13..29 dark; pattern row 2: columns 2, 13.
  EXPECT_EQ(runMono(t, false, Rows({kRun(3, 1), kRun(10, 0), kRun(17, 1)}), out, 0, 18), 1);
  // Dots at 2, 13, 18 (column 2 again), 29 (column 13); the last byte keeps the
  // two low bits of 0xEE.
  EXPECT_EQ(out, (std::vector<uint8_t>{0x20, 0x04, 0x20, 0x06}));
}

TEST(HalftoneBits, ColumnPhaseStartsAtXModTheWidth) {
  const HandSet one = bitSet(16, 1, [](int, int, int col) { return col == 5; });
  const DitherTables t = tablesOf({&one});
  std::vector<uint8_t> a(2), b(2), c(2);
  const Rows row({kRun(16, 1)});
  runMono(t, false, row, a, 0);
  runMono(t, false, row, b, 16 * 7);
  runMono(t, false, row, c, 3);
  EXPECT_EQ(a, (std::vector<uint8_t>{0x04, 0x00}));
  EXPECT_EQ(b, a);
  EXPECT_EQ(c, (std::vector<uint8_t>{0x20, 0x00}));  // column 5 at pixel 2
}

const HandSet kAllSeven = levelSet(4, 1, [](int level, int, int) { return level ? 9 : 7; });

TEST(HalftoneLevels, OneDarkPixelThenThreeWhite) {
  const DitherTables t = tablesOf({&kAllSeven});
  std::vector<uint8_t> out(3, 0xEE);
  EXPECT_EQ(runMono(t, true, Rows({kRun(1, 100), kRun(3, 0)}), out), 1);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x90, 0x00, 0xEE}));
}

TEST(HalftoneLevels, NibbleRules) {
  const DitherTables t = tablesOf({&kAllSeven});
  struct Case {
    const char* what;
    std::vector<RowRun> runs;
    std::vector<uint8_t> bytes;  // the row, then the untouched byte after it
    uint8_t ink;
  };
  const Case cases[] = {
      {"an odd skip leaves the next pixel a low nibble of a cleared byte",
       {kRun(1, 5), kRun(4, 0), kRun(1, 5)},
       {0x90, 0x00, 0x09, 0xEE},
       1},
      {"an even skip from a byte boundary",
       {kRun(2, 5), kRun(4, 0), kRun(2, 5)},
       {0x99, 0x00, 0x00, 0x99, 0xEE},
       1},
      {"one white pixel is looked up", {kRun(1, 5), kRun(1, 0), kRun(2, 5)}, {0x97, 0x99, 0xEE}, 1},
      {"a lone last high nibble clears its low nibble",
       {kRun(2, 0), kRun(1, 5)},
       {0x00, 0x90, 0xEE},
       1},
      {"an odd white row", {kRun(5, 0)}, {0x00, 0x00, 0x00, 0xEE}, 0},
      {"white after a high nibble, then the row ends",
       {kRun(3, 5), kRun(2, 0)},
       {0x99, 0x90, 0x00, 0xEE},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> out(c.bytes.size(), 0xEE);
    EXPECT_EQ(runMono(t, true, Rows(c.runs), out), c.ink);
    EXPECT_EQ(out, c.bytes);
  }
}

TEST(HalftoneLevels, InkFlagComesFromNonZeroBytes) {
  // Level 1 prints nothing at column 0 and 1 and 3 at column 1.
  const HandSet set =
      levelSet(2, 1, [](int level, int, int col) { return level == 1 && col ? 3 : 0; });
  const DitherTables t = tablesOf({&set, &set, &set, &set});
  Out o(2);
  // K: pixel 0 only (column 0: empty); C: pixel 1 (column 1: 3); M: pixel 2 (column 0).
  const Rows row({{1, 0, 0, 0, 1}, {1, 1, 0, 0, 0}, {1, 0, 1, 0, 0}});
  EXPECT_EQ(runColor(t, true, row, o), kInkC);
  EXPECT_EQ(o.c, (std::vector<uint8_t>{0x03, 0x00}));
  EXPECT_EQ(o.k, (std::vector<uint8_t>{0x00, 0x00}));
}

// Straight from the definition: every pixel takes its pattern's bit or value at
// (y mod height, (x + i) mod row length), except pixels of skipped white runs.
std::vector<uint8_t> reference(const DitherTables& t, int plane, bool fine, bool color,
                               const Rows& r, int x, int y, std::vector<uint8_t> out,
                               uint8_t& ink) {
  const DitherSet& s = t.planes[plane];
  const std::vector<uint8_t>* values[4] = {&r.k, &r.c, &r.m, &r.y};
  const int length = fine ? s.width / 8 : s.width;
  const int row = y % s.height;
  std::vector<int> px;
  for (std::size_t i = 0; i < r.runs.size(); ++i) {
    const bool white = r.k[i] == 0 && (!color || (r.c[i] == 0 && r.m[i] == 0 && r.y[i] == 0));
    const bool skip = white && r.runs[i] > (fine ? 1 : 8);
    for (int j = 0; j < r.runs[i]; ++j) {
      const int col = static_cast<int>((x + px.size()) % length);
      const uint8_t* p = s.levels[(*values[plane])[i]];
      if (skip) {
        px.push_back(0);
      } else if (fine) {
        px.push_back(p[row * length + col]);
      } else {
        const int bit = row * s.width + col;
        px.push_back((p[bit / 8] >> (7 - bit % 8)) & 1);
      }
    }
  }
  ink = 0;
  const int n = static_cast<int>(px.size());
  if (fine) {
    for (int i = 0; i < n; i += 2) {
      out[i / 2] = static_cast<uint8_t>(px[i] << 4 | (i + 1 < n ? px[i + 1] : 0));
      ink |= out[i / 2];
    }
  } else {
    for (int i = 0; i < n; i += 8) {
      uint8_t b = 0;
      const int bits = std::min(8, n - i);
      for (int j = 0; j < bits; ++j) b |= static_cast<uint8_t>(px[i + j] << (7 - j));
      ink |= b;
      out[i / 8] = bits == 8 ? b : static_cast<uint8_t>((out[i / 8] & (0xFF >> bits)) | b);
    }
  }
  return out;
}

TEST(HalftoneRow, MatchesTheDefinitionOnRandomRows) {
  std::mt19937 rng(12345);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int kWidths[] = {1, 3, 5, 8, 13, 24, 40, 77};
  for (int trial = 0; trial < 400; ++trial) {
    const bool fine = trial % 2;
    const bool color = trial % 3 != 0;
    HandSet sets[4];
    for (HandSet& s : sets) {
      const int h = uniform(1, 7);
      int w = kWidths[uniform(0, 7)];
      if (fine) {
        s = levelSet(std::max(1, w / 3), static_cast<uint16_t>(h),
                     [&](int, int, int) { return uniform(0, 3) ? uniform(0, 15) : 0; });
      } else {
        s = bitSet(static_cast<uint16_t>(w), static_cast<uint16_t>(h),
                   [&](int, int, int) { return uniform(0, 1); });
      }
    }
    const DitherTables t = tablesOf({&sets[0], &sets[1], &sets[2], &sets[3]});
    std::vector<RowRun> runs;
    const int runCount = uniform(1, 40);
    for (int i = 0; i < runCount; ++i) {
      const bool white = uniform(0, 2) == 0;
      auto value = [&]() {
        return static_cast<uint8_t>(white || uniform(0, 3) == 0 ? 0 : uniform(1, 255));
      };
      const int len = uniform(0, 4) == 0 ? uniform(9, 40) : uniform(0, 10);
      runs.push_back({static_cast<uint16_t>(len), value(), value(), value(), value()});
    }
    const Rows row(runs);
    const int x = uniform(0, 100), y = uniform(0, 1000);
    const std::size_t bytes = (fine ? (row.n + 1) / 2 : (row.n + 7) / 8) + 2;
    SCOPED_TRACE(trial);
    if (color) {
      Out o(bytes, static_cast<uint8_t>(uniform(0, 255)));
      const std::vector<uint8_t>* before[4] = {&o.k, &o.c, &o.m, &o.y};
      std::vector<uint8_t> expected[4];
      uint8_t flags = 0;
      for (int p = 0; p < 4; ++p) {
        uint8_t ink = 0;
        expected[p] = reference(t, p, fine, true, row, x, y, *before[p], ink);
        if (ink) flags |= static_cast<uint8_t>(1 << p);
      }
      ASSERT_EQ(runColor(t, fine, row, o, x, y), flags);
      ASSERT_EQ(o.k, expected[0]);
      ASSERT_EQ(o.c, expected[1]);
      ASSERT_EQ(o.m, expected[2]);
      ASSERT_EQ(o.y, expected[3]);
    } else {
      std::vector<uint8_t> out(bytes, static_cast<uint8_t>(uniform(0, 255)));
      uint8_t ink = 0;
      const std::vector<uint8_t> expected = reference(t, 0, fine, false, row, x, y, out, ink);
      ASSERT_EQ(runMono(t, fine, row, out, x, y), ink ? 1 : 0);
      ASSERT_EQ(out, expected);
    }
  }
}

// Built-in sets from here on.
class BuiltInRows : public ::testing::TestWithParam<int> {};

Rows photoLikeRow(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<RowRun> runs;
  int left = n;
  while (left > 0) {
    const int len = std::min(left, static_cast<int>(rng() % 5) + 1);
    runs.push_back({static_cast<uint16_t>(len), static_cast<uint8_t>(rng()),
                    static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                    static_cast<uint8_t>(rng())});
    left -= len;
  }
  return Rows(runs);
}

TEST_P(BuiltInRows, RowsHeightApartShareAPatternRow) {
  const int mode = GetParam();
  DitherTables t;
  useBuiltInDither(t, mode, 1);
  const bool fine = mode & 1;
  const Rows row = photoLikeRow(301, 7);
  const std::size_t bytes = fine ? 151 : 38;
  for (int plane = 0; plane < 4; ++plane) {
    SCOPED_TRACE(plane);
    const int h = t.planes[plane].height;
    Out a(bytes), b(bytes), c(bytes);
    runColor(t, fine, row, a, 0, 1000);
    runColor(t, fine, row, b, 0, 1000 + h);
    runColor(t, fine, row, c, 0, 1001);
    const std::vector<uint8_t>* pa[4] = {&a.k, &a.c, &a.m, &a.y};
    const std::vector<uint8_t>* pb[4] = {&b.k, &b.c, &b.m, &b.y};
    const std::vector<uint8_t>* pc[4] = {&c.k, &c.c, &c.m, &c.y};
    EXPECT_EQ(*pa[plane], *pb[plane]);
    EXPECT_NE(*pa[plane], *pc[plane]);
  }
}

TEST_P(BuiltInRows, PlanesWithoutValuesGetNoInkFlag) {
  const int mode = GetParam();
  DitherTables t;
  useBuiltInDither(t, mode, 1);
  const bool fine = mode & 1;
  // Short zero runs go through the lookup; only M has ink.
  const Rows row({{3, 0, 200, 0, 0}, {1, 0, 0, 0, 0}, {8, 0, 90, 0, 0}, {2, 0, 0, 0, 0}});
  Out o(8);
  EXPECT_EQ(runColor(t, fine, row, o), kInkM);
  const Rows dark({{40, 0, 0, 0, 255}});
  std::vector<uint8_t> out(24);
  EXPECT_EQ(runMono(t, fine, dark, out), 1);
  const Rows light({{3, 0, 0, 0, 0}, {40, 0, 0, 0, 0}});
  EXPECT_EQ(runMono(t, fine, light, out), 0);
}

// The same row cut into runs of one pixel each.
Rows singlePixels(const Rows& r) {
  std::vector<RowRun> each;
  for (std::size_t i = 0; i < r.runs.size(); ++i) {
    for (int j = 0; j < r.runs[i]; ++j) each.push_back({1, r.c[i], r.m[i], r.y[i], r.k[i]});
  }
  return Rows(each);
}

// The built-in sets print each pixel by its own values, so a row converted
// pixel by pixel halftones as its runs do: white runs long enough for the skip
// included, both in colour and in monochrome, with and without threshold lines.
TEST_P(BuiltInRows, DotsPerPixelRowsHalftoneAsTheirRuns) {
  const int mode = GetParam();
  const bool fine = mode & 1;
  std::vector<RowRun> runs = {{20, 0, 0, 0, 0}, {3, 0, 0, 0, 0}};
  const Rows photo = photoLikeRow(301, 11);
  for (std::size_t i = 0; i < photo.runs.size(); ++i)
    runs.push_back({photo.runs[i], photo.c[i], photo.m[i], photo.y[i], photo.k[i]});
  runs.push_back({17, 0, 0, 0, 0});
  const Rows row(runs);
  const Rows each = singlePixels(row);
  const std::size_t bytes = (fine ? (row.n + 1) / 2 : (row.n + 7) / 8) + 2;
  for (const bool thresholds : {false, true}) {
    DitherTables t;
    useBuiltInDither(t, mode, 1);
    if (thresholds) prepareThresholds(t, static_cast<uint32_t>(row.n));
    SCOPED_TRACE(thresholds ? "prepared" : "not prepared");
    // What the sets allow is known once they are prepared.
    EXPECT_EQ(dotsPerPixel(t, params(true, fine)), thresholds);
    EXPECT_EQ(dotsPerPixel(t, params(false, fine)), thresholds);
    Out a(bytes), b(bytes);
    EXPECT_EQ(runColor(t, fine, row, a, 5, 77), runColor(t, fine, each, b, 5, 77));
    EXPECT_EQ(a.c, b.c);
    EXPECT_EQ(a.m, b.m);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.k, b.k);
    std::vector<uint8_t> monoA(bytes), monoB(bytes);
    EXPECT_EQ(runMono(t, fine, row, monoA, 5, 77), runMono(t, fine, each, monoB, 5, 77));
    EXPECT_EQ(monoA, monoB);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryMode, BuiltInRows, ::testing::Values(0, 1, 2, 3));

// Where level 0 prints, a long white run is skipped but its pixels one by one
// are not: such sets are not pixel by pixel.
TEST(HalftoneRow, SetsWhoseLevelZeroPrintsAreNotPixelByPixel) {
  DitherTables t = tablesOf({&kAllDots, &kAllDots, &kAllDots, &kAllDots});
  prepareThresholds(t, 64);
  EXPECT_FALSE(dotsPerPixel(t, params(true, false)));
  EXPECT_FALSE(dotsPerPixel(t, params(false, false)));
  const Rows white({{16, 0, 0, 0, 0}});
  Out a(2), b(2);
  runColor(t, false, white, a);
  runColor(t, false, singlePixels(white), b);
  EXPECT_NE(a.k, b.k);
}

}  // namespace
}  // namespace qv
