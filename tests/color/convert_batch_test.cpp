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

constexpr uint32_t kBlack = 0x11223344;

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
  std::vector<uint32_t> colors(1u << 16), one(colors.size()), eight(colors.size());
  bool haveEight = true;
  for (uint32_t high = 0; high < 256; ++high) {
    for (uint32_t low = 0; low < colors.size(); ++low) colors[low] = high << 16 | low;
    convertColorsOneByOne(grid, kBlack, colors.data(), static_cast<int>(colors.size()), one.data());
    for (uint32_t i = 0; i < colors.size(); i += 4099) {
      ASSERT_EQ(one[i], reference(grid, colors[i])) << std::hex << colors[i];
    }
    haveEight = convertColorsEightAtATime(grid, kBlack, colors.data(),
                                          static_cast<int>(colors.size()), eight.data());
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
    if (f.data.size() < 39304) continue;  // the grey curves
    ++tables;
    const uint8_t* grid = test::TableView{f.data}.data();
    for (int count = 0; count < 40; ++count) {
      std::vector<uint32_t> colors(static_cast<std::size_t>(count) + 1);
      for (uint32_t& c : colors) {
        c = static_cast<uint32_t>(rng.next()) & 0xFFFFFF;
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
  EXPECT_EQ(tables, 14);
}

}  // namespace
}  // namespace qv
