// Conversion results pinned by checksum: long photo-like rows through the built-in
// tables in every procedure, and every RGB colour through the interpolation. The
// sums were taken from the converter before its interpolation was reworked for
// speed, so any value that moves shows here.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "color/color_table.h"
#include "color/convert_row.h"
#include "common/checksum.h"

namespace qv {
namespace {

using test::Fnv;
using test::SplitMix;

// Runs of 1 to 4 equal pixels; channels wander, with greys, black, white and
// channels at 0 and 255 mixed in so that every special case is met.
std::vector<uint8_t> photoRow(SplitMix& rng, int n) {
  std::vector<uint8_t> p;
  int v[3] = {rng.below(256), rng.below(256), rng.below(256)};
  while (static_cast<int>(p.size()) < 3 * n) {
    for (int& x : v) x = (x + rng.below(61) - 30) & 255;
    int px[3] = {v[0], v[1], v[2]};
    switch (rng.below(24)) {
      case 0:
        px[0] = px[1] = px[2] = 0;
        break;
      case 1:
        px[0] = px[1] = px[2] = 255;
        break;
      case 2:
        px[1] = px[2] = px[0];
        break;
      case 3:
        px[rng.below(3)] = 255;
        break;
      case 4:
        px[rng.below(3)] = 0;
        break;
      default:
        break;
    }
    for (int i = rng.below(4) + 1; i > 0; --i)
      p.insert(p.end(), {static_cast<uint8_t>(px[0]), static_cast<uint8_t>(px[1]),
                         static_cast<uint8_t>(px[2])});
  }
  p.resize(3 * static_cast<std::size_t>(n));
  return p;
}

struct Job {
  std::vector<uint8_t> grid = std::vector<uint8_t>(kColorGridBytes);
  ColorParams cp;
};

uint64_t rowsChecksum(const ColorParams& cp, uint32_t seed) {
  SplitMix rng{seed};
  const int widths[] = {4760, 4759, 1001, 37, 1};
  Fnv sum;
  for (int n : widths) {
    for (int row = 0; row < 4; ++row) {
      const std::vector<uint8_t> pixels = photoRow(rng, n);
      std::vector<uint8_t> c(n), m(n), y(n), k(n);
      std::vector<uint16_t> runs(n);
      int runCount = -1;
      const int result = convertRow(cp, pixels.data(), n, 3, c.data(), m.data(), y.data(), k.data(),
                                    runs.data(), &runCount);
      sum.add(&result, sizeof result);
      sum.add(&runCount, sizeof runCount);
      sum.add(runs.data(), runs.size() * 2);
      if (cp.isColor) {
        sum.add(c.data(), c.size());
        sum.add(m.data(), m.size());
        sum.add(y.data(), y.size());
      }
      sum.add(k.data(), k.size());
    }
  }
  return sum.h;
}

TEST(ConvertChecksum, PhotoRowsInEveryProcedure) {
  struct Case {
    const char* what;
    int16_t isColor, matchingMode, improveGray, saturation, brightness, contrast, redKey, tonerSave,
        media;
    uint64_t sum;
  };
  const Case cases[] = {
      {"plain colour, normal", 1, 0, 0, 0, 0, 0, 0, 0, 0, 1337096095497316952u},
      {"plain colour, vivid, improve grey, glossy", 1, 3, 1, 0, 0, 0, 0, 0, 12,
       11854894236834898782u},
      {"plain colour, none, toner save", 1, 4, 0, 30, 40, 0, 0, 2, 0, 12435614337114355432u},
      {"saturated colour", 1, 0, 0, 20, 0, 0, 0, 0, 0, 17559817526632393847u},
      {"desaturated colour with tone and key", 1, 0, 1, -30, 25, 40, -20, 0, 0,
       11294838740800601946u},
      {"plain grey", 0, 4, 0, 0, 0, 0, 0, 0, 0, 16294698578981213563u},
      {"grey with tone", 0, 4, 0, 0, -30, 60, 0, 0, 0, 5889352072957584383u},
  };
  uint32_t seed = 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job job;
    job.cp.isColor = c.isColor;
    job.cp.matchingMode = c.matchingMode;
    job.cp.improveGray = c.improveGray;
    job.cp.saturation = c.saturation;
    job.cp.brightness = c.brightness;
    job.cp.contrast = c.contrast;
    job.cp.redKey = c.redKey;
    job.cp.adjust = c.brightness || c.contrast || c.redKey;
    job.cp.grid = job.grid.data();
    uint8_t loaded = 0;
    loadColorTable(job.cp, loaded, c.tonerSave, c.media);
    ASSERT_EQ(loaded, 1);
    EXPECT_EQ(rowsChecksum(job.cp, seed++), c.sum);
  }
}

// Every colour, on a built-in table and on a grid of random values 0..255 in all
// four channels (the largest sums the 16-bit lanes and the rounding meet).
TEST(ConvertChecksum, InterpolationOfEveryColour) {
  Job table;
  table.cp.isColor = 1;
  table.cp.grid = table.grid.data();
  uint8_t loaded = 0;
  loadColorTable(table.cp, loaded, 0, 0);
  ASSERT_EQ(loaded, 1);
  Job random;
  SplitMix rng{99};
  for (std::size_t i = 0; i < random.grid.size(); i += 2) {
    random.grid[i] = static_cast<uint8_t>(rng.next() | (rng.below(4) == 0 ? 0xF0 : 0));
    random.grid[i + 1] = 0;
  }
  const struct {
    const char* what;
    const uint8_t* grid;
    uint64_t sum;
  } cases[] = {{"built-in table", table.grid.data(), 14969327897963645052u},
               {"random grid", random.grid.data(), 18218077188537195422u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fnv sum;
    std::vector<uint8_t> plane(256 * 256 * 4);
    for (int r = 0; r < 256; ++r) {
      for (int g = 0; g < 256; ++g) {
        for (int b = 0; b < 256; ++b) {
          interpolatePixel(c.grid, r, g, b, plane.data() + (g * 256 + b) * 4);
        }
      }
      sum.add(plane.data(), plane.size());
    }
    EXPECT_EQ(sum.h, c.sum);
  }
}

}  // namespace
}  // namespace qv
