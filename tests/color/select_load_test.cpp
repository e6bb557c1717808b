/*
 * Checks which built-in colour table a set of job parameters selects, and what loading it leaves
 * in the job's buffer and black point. Selection is tested alone, by address; the loading tests
 * then look the expected table up by name and compare bytes. They share Job, which holds the
 * buffer, the parameters pointing at it and the loaded flag that the first load sets and later
 * loads obey.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "color/color_table.h"
#include "table_access.h"

namespace qv {
namespace {

using test::le32;
using test::tableFile;

// Toner save and media type are not part of ColorParams: they go to selectColorTable as arguments
// of their own.
struct SelectCase {
  int16_t matchingMode, isColor, improveGray, fineMode, tonerSave, mediaType;
  const char* table;  // nullptr: no table
};

TEST(SelectColorTable, PicksByMatchingGrayAndPaper) {
  const SelectCase cases[] = {
      // Normal: toner save (2) wins over glossy (12); anything else is plain paper.
      {0, 1, 0, 0, 0, 0, "ct-normal-gray-off-plain.bin"},
      {0, 1, 0, 0, 0, 12, "ct-normal-gray-off-glossy.bin"},
      {0, 1, 0, 0, 2, 0, "ct-normal-gray-off-tonersave.bin"},
      {0, 1, 0, 0, 2, 12, "ct-normal-gray-off-tonersave.bin"},
      {0, 1, 0, 0, 1, 11, "ct-normal-gray-off-plain.bin"},
      {0, 1, 1, 0, 0, 0, "ct-normal-gray-on-plain.bin"},
      {0, 1, 1, 1, 0, 12, "ct-normal-gray-on-glossy.bin"},
      {0, 1, 1, 0, 2, 12, "ct-normal-gray-on-tonersave.bin"},
      // Vivid.
      {3, 1, 0, 0, 0, 0, "ct-vivid-gray-off-plain.bin"},
      {3, 1, 0, 0, 0, 12, "ct-vivid-gray-off-glossy.bin"},
      {3, 1, 0, 1, 2, 12, "ct-vivid-gray-off-tonersave.bin"},
      {3, 1, 1, 0, 0, 0, "ct-vivid-gray-on-plain.bin"},
      {3, 1, 1, 0, 0, 12, "ct-vivid-gray-on-glossy.bin"},
      {3, 1, 1, 0, 2, 0, "ct-vivid-gray-on-tonersave.bin"},
      // None: one table per improve-grey state, whatever the paper.
      {4, 1, 0, 0, 0, 0, "ct-none-gray-off.bin"},
      {4, 1, 0, 0, 0, 12, "ct-none-gray-off.bin"},
      {4, 1, 0, 0, 2, 12, "ct-none-gray-off.bin"},
      {4, 1, 1, 0, 0, 0, "ct-none-gray-on.bin"},
      {4, 1, 1, 1, 2, 0, "ct-none-gray-on.bin"},
      // Monochrome: the grey curve of the resolution, whatever the paper.
      {4, 0, 0, 0, 0, 0, "ct-curve-normal.bin"},
      {4, 0, 0, 0, 2, 12, "ct-curve-normal.bin"},
      {4, 0, 0, 1, 0, 0, "ct-curve-fine.bin"},
      {4, 0, 1, 1, 0, 12, "ct-curve-fine.bin"},
      // Only matching None leads to the grey curves.
      {0, 0, 0, 0, 0, 0, "ct-normal-gray-off-plain.bin"},
      // Modes the job set-up never produces.
      {1, 1, 0, 0, 0, 0, nullptr},
      {2, 1, 1, 0, 0, 12, nullptr},
      {5, 1, 0, 0, 2, 0, nullptr},
      {-1, 0, 0, 0, 0, 0, nullptr},
  };
  for (const SelectCase& c : cases) {
    ColorParams cp;
    cp.matchingMode = c.matchingMode;
    cp.isColor = c.isColor;
    cp.improveGray = c.improveGray;
    cp.fineMode = c.fineMode;
    SCOPED_TRACE(testing::Message() << "matching " << c.matchingMode << " color " << c.isColor
                                    << " gray " << c.improveGray << " fine " << c.fineMode
                                    << " toner " << c.tonerSave << " media " << c.mediaType);
    const uint8_t* got = selectColorTable(cp, c.tonerSave, c.mediaType);
    if (c.table == nullptr) {
      EXPECT_EQ(got, nullptr);
    } else {
      const auto want = tableFile(c.table);
      ASSERT_FALSE(want.empty());
      // Both sides are byte pointers, so this compares addresses: the selection must return the
      // start of the embedded block itself, header included, and a copy with equal bytes would
      // fail.
      EXPECT_EQ(got, want.data()) << "expected " << c.table;
    }
  }
}

struct Job {
  std::vector<uint8_t> area = std::vector<uint8_t>(kColorGridBytes, 0xEE);
  ColorParams cp;
  uint8_t loaded = 0;
  Job(int16_t matching, int16_t color, int16_t gray, int16_t pureBlack) {
    cp.matchingMode = matching;
    cp.isColor = color;
    cp.improveGray = gray;
    cp.pureBlack = pureBlack;
    cp.grid = area.data();
  }
};

// The start of the table's data, found through the little-endian offset at byte 4 of the block.
// The name must exist, as that word is read unchecked.
const uint8_t* tableData(const char* name) {
  const auto b = tableFile(name);
  return b.data() + le32(b.data() + 4);
}

struct LoadCase {
  int16_t matching, color, gray, pureBlack, tonerSave, media;
  const char* table;
  std::array<uint8_t, 4> blackPoint;
};

TEST(LoadColorTable, CopiesTheTableAndSetsTheBlackPoint) {
  // Where the first three components are 0, the last one tells the sources apart: the improve-grey
  // tables give 254, pure black and matching None give 255.
  const LoadCase cases[] = {
      // Black from the table unless the job prints pure black or matching is None.
      {0, 1, 0, 0, 0, 0, "ct-normal-gray-off-plain.bin", {83, 55, 65, 255}},
      {0, 1, 0, 1, 0, 0, "ct-normal-gray-off-plain.bin", {0, 0, 0, 255}},
      {0, 1, 1, 0, 0, 0, "ct-normal-gray-on-plain.bin", {0, 0, 0, 254}},
      {0, 1, 0, 0, 0, 12, "ct-normal-gray-off-glossy.bin", {86, 57, 60, 255}},
      {0, 1, 0, 0, 2, 12, "ct-normal-gray-off-tonersave.bin", {83, 55, 65, 255}},
      {3, 1, 1, 0, 2, 0, "ct-vivid-gray-on-tonersave.bin", {0, 0, 0, 254}},
      {4, 1, 0, 0, 0, 12, "ct-none-gray-off.bin", {0, 0, 0, 255}},
      {4, 1, 1, 0, 0, 0, "ct-none-gray-on.bin", {0, 0, 0, 255}},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.table);
    // A new Job for each row, because a set loaded flag would keep the previous row's table.
    Job job(c.matching, c.color, c.gray, c.pureBlack);
    loadColorTable(job.cp, job.loaded, c.tonerSave, c.media);
    EXPECT_EQ(job.loaded, 1);
    EXPECT_EQ(std::memcmp(job.area.data(), tableData(c.table), kColorGridBytes), 0);
    EXPECT_EQ(job.cp.blackPoint, c.blackPoint);
  }
}

TEST(LoadColorTable, MonochromeLoadsOnlyTheGrayCurve) {
  Job job(4, 0, 0, 0);
  // Fine mode picks the fine curve, whose 256 bytes map each level to itself.
  job.cp.fineMode = 1;
  loadColorTable(job.cp, job.loaded, 0, 0);
  EXPECT_EQ(job.loaded, 1);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(job.area[i], i);
  // Past the curve the fill must survive; copying a whole grid would overwrite it.
  for (std::size_t i = 256; i < kColorGridBytes; ++i) ASSERT_EQ(job.area[i], 0xEE) << i;
  EXPECT_EQ(job.cp.blackPoint, (std::array<uint8_t, 4>{0, 0, 0, 255}));
}

TEST(LoadColorTable, LaterBandsAndPagesKeepTheLoadedTable) {
  Job job(0, 1, 0, 0);
  loadColorTable(job.cp, job.loaded, 0, 0);
  ASSERT_EQ(job.cp.blackPoint, (std::array<uint8_t, 4>{83, 55, 65, 255}));
  // Marks that a reload would wipe out, and parameters that would pick another table.
  job.area[0] = 1;
  // The last byte of the grid: 17 x 17 x 17 entries of 8 bytes make 39304.
  job.area[39303] = 2;
  job.cp.blackPoint = {9, 9, 9, 9};
  job.cp.matchingMode = 3;
  // Matching 3 with toner save 2 would select the vivid toner-save table, but loaded is already 1,
  // so the marks must stay.
  loadColorTable(job.cp, job.loaded, 2, 12);
  EXPECT_EQ(job.area[0], 1);
  EXPECT_EQ(job.area[39303], 2);
  EXPECT_EQ(job.cp.blackPoint, (std::array<uint8_t, 4>{9, 9, 9, 9}));
  EXPECT_EQ(job.loaded, 1);
}

}  // namespace
}  // namespace qv
