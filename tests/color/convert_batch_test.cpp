// The batch converter gives what the per-pixel interpolation gives, eight
// colours at a time or one by one.
#include "color/convert_batch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "color/convert_row.h"
#include "color/table_access.h"
#include "common/checksum.h"
#include "embedded.h"

namespace qv {
namespace {

// Checks the batch colour converters against a one-colour reference built on interpolatePixel.
// Colours travel as words with red in the low byte, green next and blue above it, and results as
// words whose byte n belongs to output plane n. White and black bypass the grid: white gives 0 and
// black gives the word below, whose four differing bytes make a swapped plane show. Buffers carry
// filler past their end to catch overruns, and kernels the processor cannot run report false,
// which leads to a skip, not a failure.
constexpr uint32_t kBlack = 0x11223344;

// Expects the top byte of rgb to be zero, since rgb >> 16 is passed on whole as blue. The memcpy
// puts out[0] in the word's low byte on a little-endian machine, matching the batch results.
uint32_t reference(const uint8_t* grid, uint32_t rgb) {
  if (rgb == 0xFFFFFF) return 0;
  if (rgb == 0) return kBlack;
  uint8_t out[4];
  interpolatePixel(grid, rgb & 0xFF, (rgb >> 8) & 0xFF, rgb >> 16, out);
  uint32_t w;
  std::memcpy(&w, out, 4);
  return w;
}

const uint8_t* gridOf(const char* name) {
  return test::TableView{test::tableFile(name)}.data();
}

// Every colour there is, through one table, both ways.
TEST(ConvertBatch, EveryColourAsThePixelInterpolationGivesIt) {
  const uint8_t* grid = gridOf("ct-normal-gray-off-plain.bin");
  // One batch holds the 65536 colours that share a blue value, so 256 batches cover all 16777216
  // without storing them together.
  std::vector<uint32_t> colors(1u << 16), one(colors.size()), eight(colors.size());
  bool haveEight = true;
  for (uint32_t high = 0; high < 256; ++high) {
    for (uint32_t low = 0; low < colors.size(); ++low) colors[low] = high << 16 | low;
    convertColorsOneByOne(grid, kBlack, colors.data(), static_cast<int>(colors.size()), one.data());
    // A step of 4099 samples 16 colours per batch (0, 4099, up to 61485), moving red by 3 and
    // green by 16 each time. The sampling keeps the slow reference affordable.
    for (uint32_t i = 0; i < colors.size(); i += 4099) {
      ASSERT_EQ(one[i], reference(grid, colors[i])) << std::hex << colors[i];
    }
    haveEight = convertColorsEightAtATime(grid, kBlack, colors.data(),
                                          static_cast<int>(colors.size()), eight.data());
    // Support does not change between batches, so the first refusal ends the loop. By then the
    // one-by-one path has been sampled only for blue 0.
    if (!haveEight) break;
    for (uint32_t i = 0; i < colors.size(); ++i) {
      ASSERT_EQ(eight[i], one[i]) << std::hex << colors[i];
    }
  }
  if (!haveEight) GTEST_SKIP() << "this processor converts one colour at a time only";
}

// Random colours through every colour table, in batches of every length.
TEST(ConvertBatch, EveryTableAndEveryBatchLength) {
  test::SplitMix rng{99};
  int tables = 0;
  for (const embedded::File& f : embedded::colorTables()) {
    // A colour grid has 17 x 17 x 17 nodes of 8 bytes, which makes 39304.
    if (f.data.size() < 39304) continue;  // the grey curves
    ++tables;
    const uint8_t* grid = test::TableView{f.data}.data();
    for (int count = 0; count < 40; ++count) {
      // The extra element gives count 0 a real buffer and leaves one result word past the batch
      // that must keep its filler.
      std::vector<uint32_t> colors(static_cast<std::size_t>(count) + 1);
      for (uint32_t& c : colors) {
        c = static_cast<uint32_t>(rng.next()) & 0xFFFFFF;
        // About one colour in ten is forced to white or black, which random 24-bit values would
        // hardly ever hit, so the special cases fall at varying places within a group of eight.
        if (rng.below(10) == 0) c = rng.below(2) ? 0xFFFFFF : 0;
      }
      std::vector<uint32_t> words(colors.size(), 0xDEADBEEF);
      convertColors(grid, kBlack, colors.data(), count, words.data());
      for (int i = 0; i < count; ++i) {
        ASSERT_EQ(words[static_cast<std::size_t>(i)],
                  reference(grid, colors[static_cast<std::size_t>(i)]))
            << f.name << " " << std::hex << colors[static_cast<std::size_t>(i)];
      }
      EXPECT_EQ(words.back(), 0xDEADBEEFu) << "written past the batch";
    }
  }
  // Guards the size filter above: were it to drop tables, the loop would pass while testing less.
  EXPECT_EQ(tables, 14);
}

// Pixels through every colour table, both widths, at every length past two
// sixteens and at a row's: each pixel gets its colour's value, white and black
// included, and nothing is written past the last.
TEST(ConvertBatch, PixelsSixteenAndEightAtATimeAsEachColourAlone) {
  test::SplitMix rng{2024};
  bool sixteen = false;
  for (const embedded::File& f : embedded::colorTables()) {
    if (f.data.size() < 39304) continue;  // the grey curves
    const uint8_t* grid = test::TableView{f.data}.data();
    for (int count : {0, 1, 7, 8, 15, 16, 17, 23, 24, 31, 32, 33, 40, 4760}) {
      std::vector<uint8_t> pixels(3 * static_cast<std::size_t>(count));
      for (std::size_t i = 0; i < pixels.size(); i += 3) {
        const int pick = rng.below(12);
        for (std::size_t j = 0; j < 3; ++j) {
          // White, black, the channels' ends 0 and 255 and the cells' edges.
          const uint8_t edge = static_cast<uint8_t>(rng.below(2) ? 255 : 16 * rng.below(16));
          // Picks 2 to 4 give edge channels, chosen separately: 255, which lands on the last node,
          // or a multiple of 16, where the fraction within the cell is 0. Picks 5 to 11 give
          // random bytes.
          pixels[i + j] = pick == 0   ? 255
                          : pick == 1 ? 0
                          : pick < 5  ? edge
                                      : static_cast<uint8_t>(rng.next());
        }
      }
      for (PixelKernel kernel : {PixelKernel::kEight, PixelKernel::kSixteen}) {
        std::vector<uint8_t> planes[4];
        // Sixteen filler bytes are as wide as the larger kernel's group. With count 17, a full
        // second group would write bytes 16 to 31 and be caught from byte 17 on.
        for (auto& p : planes) p.assign(static_cast<std::size_t>(count) + 16, 0xEE);
        if (!convertPixelsWith(kernel, grid, kBlack, pixels.data(), count, planes[0].data(),
                               planes[1].data(), planes[2].data(), planes[3].data())) {
          continue;
        }
        sixteen = sixteen || kernel == PixelKernel::kSixteen;
        for (int i = 0; i < count; ++i) {
          const uint8_t* p = pixels.data() + 3 * i;
          const uint32_t want =
              reference(grid, uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16);
          for (int plane = 0; plane < 4; ++plane) {
            ASSERT_EQ(planes[plane][static_cast<std::size_t>(i)],
                      static_cast<uint8_t>(want >> (8 * plane)))
                << f.name << " width " << count << " pixel " << i << " plane " << plane
                << (kernel == PixelKernel::kSixteen ? " sixteen" : " eight");
          }
        }
        for (auto& p : planes) {
          for (std::size_t i = static_cast<std::size_t>(count); i < p.size(); ++i)
            ASSERT_EQ(p[i], 0xEE) << "written past " << count;
        }
      }
    }
  }
  // Reached after the eight-wide results have been checked wherever that kernel runs, so the skip
  // reports only that the sixteen-wide kernel was not exercised.
  if (!sixteen) GTEST_SKIP() << "this processor lacks AVX-512 with byte permutes";
}

// The leading single-pixel runs of eight pixels, with an equal pair planted at
// every place and none at all; a processor without AVX2 finds none itself.
TEST(ConvertBatch, SinglePixelRunsStopAtTheFirstPixelThatRepeats) {
  test::SplitMix rng{7};
  // A count of 0 leaves nothing to convert, so the null grid is not needed and the return value
  // serves purely as a support probe.
  const bool eightAtATime = [] {
    uint32_t c = 0, w = 0;
    return convertColorsEightAtATime(nullptr, 0, &c, 0, &w);
  }();
  for (int trial = 0; trial < 200; ++trial) {
    uint8_t pixels[36];
    for (uint8_t& b : pixels) b = static_cast<uint8_t>(rng.below(3));  // repeats by chance too
    // A pair planted at 8 joins pixels 8 and 9, beyond the last comparison of pixel 7 with pixel
    // 8, so it must not shorten the result.
    const int planted = trial % 10;  // the pair (planted, planted + 1); 9 and up: none
    if (planted < 9) std::memcpy(pixels + 3 * (planted + 1), pixels + 3 * planted, 3);
    // Counts the pixels that differ from their successor, up to 8, reading nine pixels in all. A
    // pair planted at 3 gives at most 3, or less when an earlier pair is equal by chance.
    int expected = 0;
    while (expected < 8 && std::memcmp(pixels + 3 * expected, pixels + 3 * (expected + 1), 3) != 0)
      ++expected;
    uint32_t colors[8] = {};
    const int singles = singlePixelRuns(pixels, colors);
    if (!eightAtATime) {
      EXPECT_EQ(singles, 0);
      continue;
    }
    ASSERT_EQ(singles, expected) << "trial " << trial;
    // Only the colours before the stopping place are compared; the test demands nothing of the
    // later entries.
    for (int i = 0; i < singles; ++i) {
      const uint8_t* p = pixels + 3 * i;
      EXPECT_EQ(colors[i], uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16) << i;
    }
  }
}

TEST(ConvertBatch, SplitWordsGivesEachPlaneItsByteAndWritesNoFurther) {
  for (int count = 0; count < 40; ++count) {
    std::vector<uint32_t> words(static_cast<std::size_t>(count));
    // Byte n of word i is (n + 1) * (i + 1), for example 15 for plane 2 and i = 4. The largest is
    // 4 * 39 = 156, so no byte carries into the next and each plane has its own values.
    for (int i = 0; i < count; ++i) words[static_cast<std::size_t>(i)] = 0x04030201u * (i + 1);
    std::vector<uint8_t> planes[4];
    // Eight filler bytes past the count reveal a tail written as a whole group of eight.
    for (auto& p : planes) p.assign(static_cast<std::size_t>(count) + 8, 0xEE);
    splitWords(words.data(), count, planes[0].data(), planes[1].data(), planes[2].data(),
               planes[3].data());
    for (int plane = 0; plane < 4; ++plane) {
      for (int i = 0; i < count; ++i) {
        ASSERT_EQ(planes[plane][static_cast<std::size_t>(i)],
                  static_cast<uint8_t>(words[static_cast<std::size_t>(i)] >> (8 * plane)))
            << count << " " << plane << " " << i;
      }
      for (std::size_t i = static_cast<std::size_t>(count); i < planes[plane].size(); ++i)
        ASSERT_EQ(planes[plane][i], 0xEE) << "written past " << count;
    }
  }
}

}  // namespace
}  // namespace qv
