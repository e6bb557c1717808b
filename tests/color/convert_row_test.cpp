#include "color/convert_row.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "color/color_table.h"
#include "color/interp_weights.h"

namespace qv {
namespace {

using Cmyk = std::array<int, 4>;

// A grid with C = 15 r, M = 15 g, Y = 15 b, K = 5 (r + g + b) at node (r, g, b):
// the results of small examples can be worked out by hand.
std::vector<uint8_t> rampGrid() {
  std::vector<uint8_t> g(kColorGridBytes);
  for (int r = 0; r < 17; ++r) {
    for (int gg = 0; gg < 17; ++gg) {
      for (int b = 0; b < 17; ++b) {
        uint8_t* e = g.data() + (r * 289 + gg * 17 + b) * 8;
        const int v[4] = {15 * r, 15 * gg, 15 * b, 5 * (r + gg + b)};
        for (int c = 0; c < 4; ++c) {
          e[2 * c] = static_cast<uint8_t>(v[c]);
          e[2 * c + 1] = 0;
        }
      }
    }
  }
  return g;
}

Cmyk node(const std::vector<uint8_t>& grid, int r, int g, int b) {
  const uint8_t* e = grid.data() + (r * 289 + g * 17 + b) * 8;
  return {e[0] | e[1] << 8, e[2] | e[3] << 8, e[4] | e[5] << 8, e[6] | e[7] << 8};
}

struct Row {
  std::vector<uint8_t> c, m, y, k;
  std::vector<uint16_t> runs;
  int runCount = -1;
  int result = -1;
  explicit Row(std::size_t n)
      : c(n + 1, 0xAB), m(n + 1, 0xAB), y(n + 1, 0xAB), k(n + 1, 0xAB), runs(n + 1, 0xABAB) {}
  Cmyk at(int i) const { return {c[i], m[i], y[i], k[i]}; }
};

Row convert(const ColorParams& cp, const std::vector<uint8_t>& pixels, int stride = 3) {
  const int n = static_cast<int>(pixels.size()) / stride;
  Row row(static_cast<std::size_t>(n));
  row.result = convertRow(cp, pixels.data(), n, stride, row.c.data(), row.m.data(), row.y.data(),
                          row.k.data(), row.runs.data(), &row.runCount);
  return row;
}

Cmyk convertOne(const ColorParams& cp, int r, int g, int b) {
  const Row row =
      convert(cp, {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)});
  EXPECT_EQ(row.result, 1);
  EXPECT_EQ(row.runCount, 1);
  return row.at(0);
}

ColorParams colorJob(std::vector<uint8_t>& grid) {
  ColorParams cp;
  cp.isColor = 1;
  cp.grid = grid.data();
  cp.blackPoint = {1, 2, 3, 4};
  return cp;
}

// --- interpolation ---------------------------------------------------------------

struct InterpCase {
  int r, g, b;
  Cmyk expected;
};

TEST(Interpolation, WorkedExamplesOnARampGrid) {
  std::vector<uint8_t> grid = rampGrid();
  const InterpCase cases[] = {
      // Fractions (12, 8, 4): 57 each on 000, 100, 110, 111, d 228.
      {12,
       8,
       4,
       {(57 * 45 + 114) / 228, (57 * 30 + 114) / 228, (57 * 15 + 114) / 228,
        (57 * 30 + 114) / 228}},
      // Fractions (9, 3, 5): 100, 57, 28, 43 on 000, 100, 101, 111.
      {9,
       3,
       5,
       {(128 * 15 + 114) / 228, (43 * 15 + 114) / 228, (71 * 15 + 114) / 228,
        (57 * 5 + 28 * 10 + 43 * 15 + 114) / 228}},
      // Fractions (0, 0, 1): 213 on 000, 14 on 001, d 227.
      {0, 0, 1, {0, 0, (14 * 15 + 113) / 227, (14 * 5 + 113) / 227}},
      // The same fractions in cell (3, 5, 7) add that node's values.
      {60,
       88,
       116,
       {(228 * 45 + 57 * 45 + 114) / 228, (228 * 75 + 57 * 30 + 114) / 228,
        (228 * 105 + 57 * 15 + 114) / 228, (228 * 75 + 57 * 30 + 114) / 228}},
      // On a node: the node's value.
      {128, 64, 32, {120, 60, 30, 70}},
  };
  const ColorParams cp = colorJob(grid);
  for (const InterpCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
    EXPECT_EQ(convertOne(cp, c.r, c.g, c.b), c.expected);
  }
  // Rounding: sums just below and at the half.
  EXPECT_EQ(convertOne(cp, 12, 8, 4), (Cmyk{11, 8, 4, 8}));
  EXPECT_EQ(convertOne(cp, 9, 3, 5), (Cmyk{8, 3, 5, 5}));
}

TEST(Interpolation, AChannelOf255LandsOnTheLastNode) {
  std::vector<uint8_t> grid = rampGrid();
  const ColorParams cp = colorJob(grid);
  EXPECT_EQ(convertOne(cp, 255, 0, 0), node(grid, 16, 0, 0));
  EXPECT_EQ(convertOne(cp, 0, 255, 255), node(grid, 0, 16, 16));
  EXPECT_EQ(convertOne(cp, 255, 128, 0), node(grid, 16, 8, 0));
  EXPECT_EQ(convertOne(cp, 240, 0, 0), node(grid, 15, 0, 0));
  // 254 is cell 15 with fraction 14, short of the last node.
  EXPECT_EQ(convertOne(cp, 254, 0, 0),
            (Cmyk{(28 * 225 + 199 * 240 + 113) / 227, 0, 0, (28 * 75 + 199 * 80 + 113) / 227}));
}

// The packed 16-bit lanes against a plain per-channel sum over all eight corners,
// on a grid of large values (so a lane that spilt into the next would show) and
// every combination of fractions.
TEST(Interpolation, MatchesAPlainSumOverAllCorners) {
  std::vector<uint8_t> grid(kColorGridBytes);
  std::mt19937 rng(7);
  for (std::size_t i = 0; i < grid.size(); i += 2) {
    grid[i] = static_cast<uint8_t>(200 + rng() % 56);
    grid[i + 1] = 0;
  }
  const int cornerStep[8] = {0, 17, 1, 18, 289, 306, 290, 307};
  for (int fR = 0; fR <= 16; ++fR) {
    for (int fG = 0; fG <= 16; ++fG) {
      for (int fB = 0; fB <= 16; ++fB) {
        const int iR = fR == 16 ? 15 : 3, iG = fG == 16 ? 15 : 9, iB = fB == 16 ? 15 : 14;
        const int r = fR == 16 ? 255 : iR * 16 + fR;
        const int g = fG == 16 ? 255 : iG * 16 + fG;
        const int b = fB == 16 ? 255 : iB * 16 + fB;
        const WeightEntry& w = kWeights[weightIndex(fR, fG, fB)];
        uint8_t got[4];
        interpolatePixel(grid.data(), r, g, b, got);
        for (int c = 0; c < 4; ++c) {
          int sum = 0;
          for (int corner = 0; corner < 8; ++corner) {
            const int entry = iR * 289 + iG * 17 + iB + cornerStep[corner];
            sum += w.w[corner] * grid[entry * 8 + 2 * c];
          }
          ASSERT_EQ(got[c], (sum + w.d / 2) / w.d) << r << "," << g << "," << b << " ch " << c;
        }
      }
    }
  }
}

// --- black, white and runs -------------------------------------------------------

TEST(ConvertRow, BlackAndWhiteAreNotInterpolated) {
  std::vector<uint8_t> grid = rampGrid();  // node 0 is (0, 0, 0, 0), node 4912 is 240s
  ColorParams plain = colorJob(grid);
  ColorParams saturated = plain;
  saturated.saturation = 20;
  ColorParams toned = plain;
  toned.contrast = 40;
  toned.adjust = 1;
  for (const ColorParams* cp : {&plain, &saturated, &toned}) {
    const Row row = convert(*cp, {0, 0, 0, 255, 255, 255});
    ASSERT_EQ(row.runCount, 2);
    EXPECT_EQ(row.at(0), (Cmyk{1, 2, 3, 4}));
    EXPECT_EQ(row.at(1), (Cmyk{0, 0, 0, 0}));
  }
  // Brightness lifts black off the black point into the grid.
  ColorParams brighter = plain;
  brighter.brightness = 32;
  brighter.adjust = 1;
  EXPECT_EQ(convertOne(brighter, 0, 0, 0), node(grid, 2, 2, 2));
  // Greys other than black and white are interpolated.
  EXPECT_EQ(convertOne(plain, 16, 16, 16), node(grid, 1, 1, 1));
}

TEST(ConvertRow, AllWhiteRowWritesNothing) {
  std::vector<uint8_t> grid = rampGrid();
  const ColorParams cp = colorJob(grid);
  const Row row = convert(cp, std::vector<uint8_t>(3 * 50, 255));
  EXPECT_EQ(row.result, 0);
  EXPECT_EQ(row.runCount, 0);
  EXPECT_EQ(row.c[0], 0xAB);
  EXPECT_EQ(row.k[0], 0xAB);
  EXPECT_EQ(row.runs[0], 0xABAB);
}

// Pixel by pixel: each pixel the value of its run, every run one pixel long;
// rows of every width up to past the eight-at-a-time tail, with repeats, black
// and white; a white row writes nothing.
TEST(ConvertRow, PixelByPixelGivesEachPixelItsRunsValue) {
  std::vector<uint8_t> grid = rampGrid();
  const ColorParams cp = colorJob(grid);
  if (!convertsPixelByPixel(cp)) GTEST_SKIP() << "this processor converts one colour at a time";
  ColorParams toned = cp;
  toned.adjust = 1;
  EXPECT_FALSE(convertsPixelByPixel(toned));
  std::mt19937 rng(5);
  for (int n : {1, 2, 7, 8, 10, 11, 12, 19, 27, 40, 1001}) {
    std::vector<uint8_t> pixels(3 * static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      const unsigned pick = rng() % 8;
      pixels[i] = pick == 0 ? 0 : pick == 1 ? 255 : static_cast<uint8_t>(rng());
      if (i >= 3 && rng() % 6 == 0) pixels[i] = pixels[i - 3];  // some pixels repeat
    }
    const Row runs = convert(cp, pixels);
    Row each(static_cast<std::size_t>(n));
    each.result = convertRowPixels(cp, pixels.data(), n, each.c.data(), each.m.data(),
                                   each.y.data(), each.k.data(), each.runs.data(), &each.runCount);
    ASSERT_EQ(each.result, 1) << n;
    ASSERT_EQ(each.runCount, n);
    int x = 0;
    for (int r = 0; r < runs.runCount; ++r) {
      for (int j = 0; j < runs.runs[r]; ++j, ++x) {
        ASSERT_EQ(each.at(x), runs.at(r)) << "width " << n << " pixel " << x;
        ASSERT_EQ(each.runs[x], 1);
      }
    }
    EXPECT_EQ(each.c[n], 0xAB) << "written past the row";
    EXPECT_EQ(each.runs[n], 0xABAB);
  }
  Row white(50);
  EXPECT_EQ(convertRowPixels(cp, std::vector<uint8_t>(150, 255).data(), 50, white.c.data(),
                             white.m.data(), white.y.data(), white.k.data(), white.runs.data(),
                             &white.runCount),
            0);
  EXPECT_EQ(white.runCount, 0);
  EXPECT_EQ(white.c[0], 0xAB);
  EXPECT_EQ(white.runs[0], 0xABAB);
}

TEST(ConvertRow, WhiteRowWithOneBlackPixel) {
  std::vector<uint8_t> grid = rampGrid();
  const ColorParams cp = colorJob(grid);
  std::vector<uint8_t> pixels(3 * 50, 255);
  pixels[3 * 49] = pixels[3 * 49 + 1] = pixels[3 * 49 + 2] = 0;
  const Row row = convert(cp, pixels);
  EXPECT_EQ(row.result, 1);
  ASSERT_EQ(row.runCount, 2);
  EXPECT_EQ(row.at(0), (Cmyk{0, 0, 0, 0}));
  EXPECT_EQ(row.runs[0], 49);
  EXPECT_EQ(row.at(1), (Cmyk{1, 2, 3, 4}));
  EXPECT_EQ(row.runs[1], 1);
}

TEST(ConvertRow, EmptyRowHasNoRuns) {
  std::vector<uint8_t> grid = rampGrid();
  const ColorParams cp = colorJob(grid);
  const Row row = convert(cp, {});
  EXPECT_EQ(row.result, 1);
  EXPECT_EQ(row.runCount, 0);
}

TEST(ConvertRow, RunsAreOfIdenticalInputPixels) {
  // Every interpolated pixel of a flat grid gives the same value, yet runs stay apart.
  std::vector<uint8_t> grid(kColorGridBytes);
  for (std::size_t i = 0; i < grid.size(); i += 2) grid[i] = 7;
  const ColorParams cp = colorJob(grid);
  // Stride 4: the fourth byte of each pixel differs and must not split or join runs.
  const std::vector<uint8_t> pixels = {10, 20, 30, 1, 10, 20, 30, 2, 10, 20, 31, 3,
                                       10, 20, 31, 4, 10, 20, 31, 5, 10, 20, 30, 6};
  const Row row = convert(cp, pixels, 4);
  EXPECT_EQ(row.result, 1);
  ASSERT_EQ(row.runCount, 3);
  EXPECT_EQ(row.runs[0], 2);
  EXPECT_EQ(row.runs[1], 3);
  EXPECT_EQ(row.runs[2], 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(row.at(i), (Cmyk{7, 7, 7, 7}));
  EXPECT_EQ(row.c[3], 0xAB);
  // A single run of a colour fills the whole row.
  const Row flat = convert(cp, std::vector<uint8_t>(3 * 1000, 128));
  ASSERT_EQ(flat.runCount, 1);
  EXPECT_EQ(flat.runs[0], 1000);
}

// Packed rows of runs of every length from 1 to 13, each run differing from the
// one before in a single byte, so that a compare of several pixels at once that
// misses a byte or looks past the row end would show.
TEST(ConvertRow, RunLengthsOfPackedRows) {
  std::vector<uint8_t> grid(kColorGridBytes);
  const ColorParams cp = colorJob(grid);
  for (int byte = 0; byte < 3; ++byte) {
    std::vector<uint8_t> pixels;
    std::vector<int> lengths;
    uint8_t px[3] = {40, 90, 140};
    for (int length = 1; length <= 13; ++length) {
      px[byte] = static_cast<uint8_t>(px[byte] + 1);
      for (int i = 0; i < length; ++i) pixels.insert(pixels.end(), px, px + 3);
      lengths.push_back(length);
    }
    for (int length = 13; length >= 1; --length) {
      px[byte] = static_cast<uint8_t>(px[byte] + 1);
      for (int i = 0; i < length; ++i) pixels.insert(pixels.end(), px, px + 3);
      lengths.push_back(length);
    }
    // The row ends inside what would be a 4-pixel group of the last run.
    const Row row = convert(cp, pixels);
    ASSERT_EQ(row.runCount, static_cast<int>(lengths.size())) << "byte " << byte;
    for (std::size_t i = 0; i < lengths.size(); ++i) EXPECT_EQ(row.runs[i], lengths[i]);
  }
  // A white row but for its very last byte is not a white row.
  std::vector<uint8_t> almost(3 * 4761, 255);
  almost.back() = 254;
  const Row row = convert(cp, almost);
  EXPECT_EQ(row.result, 1);
  ASSERT_EQ(row.runCount, 2);
  EXPECT_EQ(row.runs[0], 4760);
  EXPECT_EQ(row.runs[1], 1);
}

// --- saturation and tone ---------------------------------------------------------

struct PixelCase {
  int16_t s;
  std::array<int, 3> in, out;
};

TEST(Saturation, Examples) {
  const PixelCase cases[] = {
      {20, {200, 100, 50}, {230, 90, 20}},
      {20, {255, 100, 50}, {255, 100, 50}},  // a channel at 255
      {20, {200, 0, 50}, {200, 0, 50}},      // a channel at 0
      {-20, {200, 100, 50}, {170, 110, 80}},
      {-50, {200, 100, 50}, {125, 125, 125}},
      {-80, {200, 100, 50}, {125, 125, 125}},  // clamped at the centre
      {0, {200, 100, 50}, {200, 100, 50}},
      {60, {90, 90, 90}, {90, 90, 90}},
      // delta limited by 255 - max, then by min.
      {100, {200, 100, 50}, {250, 83, 0}},
      {100, {240, 120, 100}, {255, 109, 85}},
      // Equal extremes: the first in R, G, B order is the one moved.
      {20, {50, 200, 200}, {20, 230, 230}},
      {20, {200, 50, 50}, {230, 20, 20}},
  };
  for (const PixelCase& c : cases) {
    int v[3] = {c.in[0], c.in[1], c.in[2]};
    saturatePixel(c.s, v);
    EXPECT_EQ((std::array<int, 3>{v[0], v[1], v[2]}), c.out)
        << "s " << c.s << " on " << c.in[0] << "," << c.in[1] << "," << c.in[2];
  }
}

// Where the middle channel's product lands next to a whole number, the result
// depends on the precision: these are the values of a 64-bit significand.
TEST(Saturation, MiddleChannelUsesExtendedPrecision) {
  const PixelCase cases[] = {
      {1, {109, 55, 1}, {110, 54, 0}},    // 55 in double precision
      {1, {110, 110, 1}, {111, 111, 0}},  // 110 in double precision
      {1, {111, 56, 1}, {112, 56, 0}},    // 55 in double precision
      // Here the middle channel falls short of its equal maximum, which shows that
      // the first of the equal maxima is the one raised.
      {1, {109, 109, 1}, {110, 109, 0}},
      {1, {1, 109, 109}, {0, 110, 109}},
  };
  for (const PixelCase& c : cases) {
    int v[3] = {c.in[0], c.in[1], c.in[2]};
    saturatePixel(c.s, v);
    EXPECT_EQ((std::array<int, 3>{v[0], v[1], v[2]}), c.out)
        << c.in[0] << "," << c.in[1] << "," << c.in[2];
  }
}

TEST(Tone, BrightnessContrastAndKeys) {
  ColorParams cp;
  cp.adjust = 1;
  auto tone = [&](std::array<int, 3> in) {
    int v[3] = {in[0], in[1], in[2]};
    tonePixel(cp, v);
    return std::array<int, 3>{v[0], v[1], v[2]};
  };
  cp.brightness = 100;
  EXPECT_EQ(tone({255, 255, 255}), (std::array<int, 3>{255, 255, 255}));
  EXPECT_EQ(tone({200, 10, 0}), (std::array<int, 3>{255, 110, 100}));
  cp.brightness = -2;
  EXPECT_EQ(tone({1, 2, 255}), (std::array<int, 3>{0, 0, 253}));
  cp.brightness = 0;
  cp.contrast = 50;
  EXPECT_EQ(tone({200, 60, 128}), (std::array<int, 3>{236, 26, 128}));
  cp.contrast = -30;  // quotients truncate towards zero: -30 * 5 / 100 is -1
  EXPECT_EQ(tone({133, 123, 0}), (std::array<int, 3>{132, 124, 38}));
  // Brightness, then contrast, then the keys, each clamped.
  cp.brightness = 10;
  cp.contrast = 50;
  cp.redKey = 5;
  cp.greenKey = -120;
  cp.blueKey = 199;
  EXPECT_EQ(tone({100, 100, 100}), (std::array<int, 3>{106, 0, 255}));
}

// --- grey ------------------------------------------------------------------------

ColorParams monoJob(std::vector<uint8_t>& grid) {
  ColorParams cp;
  cp.isColor = 0;
  cp.matchingMode = 4;
  cp.grid = grid.data();
  return cp;
}

TEST(Gray, FormulaAndCurve) {
  EXPECT_EQ(grayLevel(0, 128, 255), 104);
  EXPECT_EQ(grayLevel(255, 255, 255), 255);
  EXPECT_EQ(grayLevel(254, 255, 255), 255);
  EXPECT_EQ(grayLevel(0, 0, 0), 0);

  std::vector<uint8_t> grid(kColorGridBytes, 0xEE);
  ColorParams cp = monoJob(grid);
  uint8_t loaded = 0;
  loadColorTable(cp, loaded, 0, 0);
  const Row row = convert(cp, {0, 128, 255, 0, 0, 0, 255, 255, 255});
  ASSERT_EQ(row.result, 1);
  ASSERT_EQ(row.runCount, 3);
  EXPECT_EQ(row.k[0], 151);
  EXPECT_EQ(row.k[1], 255);
  EXPECT_EQ(row.k[2], 0);
  // Only the K values are written.
  EXPECT_EQ(row.c[0], 0xAB);
  EXPECT_EQ(row.m[0], 0xAB);
  EXPECT_EQ(row.y[0], 0xAB);
}

TEST(Gray, CurveIsIndexedByDarknessAndWhiteSkipsIt) {
  std::vector<uint8_t> grid(kColorGridBytes);
  for (int i = 0; i < 256; ++i) grid[i] = static_cast<uint8_t>(i / 2 + 100);
  const ColorParams cp = monoJob(grid);
  const Row row = convert(cp, {0, 128, 255, 254, 255, 255, 0, 0, 0});
  ASSERT_EQ(row.runCount, 3);
  EXPECT_EQ(row.k[0], 151 / 2 + 100);
  EXPECT_EQ(row.k[1], 0);  // grey 255, not the curve's byte 0
  EXPECT_EQ(row.k[2], 255 / 2 + 100);
}

// --- dispatch --------------------------------------------------------------------

std::vector<uint8_t> sampleRow() {
  std::vector<uint8_t> p;
  for (int i = 0; i < 64; ++i) {
    p.push_back(static_cast<uint8_t>(200 - i));
    p.push_back(static_cast<uint8_t>(100 + i));
    p.push_back(static_cast<uint8_t>(50 + 2 * i));
  }
  return p;
}

bool sameRuns(const Row& a, const Row& b) {
  if (a.result != b.result || a.runCount != b.runCount) return false;
  for (int i = 0; i < a.runCount; ++i) {
    if (a.at(i) != b.at(i) || a.runs[i] != b.runs[i]) return false;
  }
  return true;
}

TEST(Dispatch, NoneColorJobsAreNeverAdjusted) {
  std::vector<uint8_t> grid = rampGrid();
  ColorParams plain = colorJob(grid);
  plain.matchingMode = 4;
  ColorParams adjusted = plain;
  adjusted.saturation = 40;
  adjusted.brightness = 60;
  adjusted.contrast = 30;
  adjusted.redKey = 20;
  adjusted.adjust = 1;
  const std::vector<uint8_t> pixels = sampleRow();
  EXPECT_TRUE(sameRuns(convert(plain, pixels), convert(adjusted, pixels)));
  // The same settings with Normal matching do change the row.
  plain.matchingMode = 0;
  adjusted.matchingMode = 0;
  EXPECT_FALSE(sameRuns(convert(plain, pixels), convert(adjusted, pixels)));
}

TEST(Dispatch, StepsFollowSaturationAndTheAdjustFlag) {
  std::vector<uint8_t> grid = rampGrid();
  ColorParams cp = colorJob(grid);
  auto expected = [&](int16_t s, bool tone) {
    int v[3] = {200, 100, 50};
    saturatePixel(s, v);
    if (tone) tonePixel(cp, v);
    uint8_t out[4];
    interpolatePixel(grid.data(), v[0], v[1], v[2], out);
    return Cmyk{out[0], out[1], out[2], out[3]};
  };
  cp.brightness = 20;  // without the adjust flag, no tone step
  EXPECT_EQ(convertOne(cp, 200, 100, 50), expected(0, false));
  cp.saturation = 20;
  EXPECT_EQ(convertOne(cp, 200, 100, 50), expected(20, false));
  cp.adjust = 1;
  EXPECT_EQ(convertOne(cp, 200, 100, 50), expected(20, true));
  cp.saturation = 0;
  EXPECT_EQ(convertOne(cp, 200, 100, 50), expected(0, true));
  EXPECT_NE(expected(0, true), expected(0, false));
  EXPECT_NE(expected(20, false), expected(0, false));
}

TEST(Dispatch, MonochromeJobsTakeTheToneStepInGray) {
  std::vector<uint8_t> grid(kColorGridBytes);
  for (int i = 0; i < 256; ++i) grid[i] = static_cast<uint8_t>(i);
  ColorParams cp = monoJob(grid);
  cp.brightness = 50;
  cp.adjust = 1;
  // (0, 128, 255) becomes (50, 178, 255): grey (14950 + 104486 + 29070 + 499) / 1000.
  const Row row = convert(cp, {0, 128, 255});
  EXPECT_EQ(row.k[0], 255 - 149);
  // The white-row test looks at the pixels before the adjustments.
  cp.brightness = -100;
  EXPECT_EQ(convert(cp, {255, 255, 255, 255, 255, 255}).result, 0);
}

}  // namespace
}  // namespace qv
