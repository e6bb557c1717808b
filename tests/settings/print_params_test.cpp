/*
 * Checks the path from a settings file and a paper file to the values that describe a print job.
 * The helper translated() runs readSettingsFile and then translateSettings, and derivePrintParams
 * turns the result into PrintParams and BandGeometry. Parameterized tests vary the settings text
 * at a fixed A4 size to check flags, modes and packed adjustments. The last test calls
 * checkPrintableSize directly on hand-filled settings.
 */
#include "settings/print_params.h"

#include <gtest/gtest.h>

#include "common/test_util.h"

namespace qv {
namespace {

using test::TempDir;

JobSettings translated(const std::string& rc, const std::string& paperInfo, TempDir& dir,
                       SettingsTable& table) {
  // These are EXPECTs because a failing ASSERT returns without a value, which does not compile in
  // a function that returns one.
  EXPECT_EQ(readSettingsFile(dir.write("rc", rc).c_str(), table), 0);
  JobSettings s;
  const std::string pi = dir.write("pi", paperInfo);
  s.paperInfoPath = pi.c_str();
  EXPECT_EQ(translateSettings(table, s), 0);
  // The path points into pi, which is destroyed on return, so the pointer must not leave with the
  // returned settings.
  s.paperInfoPath = nullptr;
  return s;
}

TEST(PrintParams, A4Geometry) {
  TempDir dir;
  SettingsTable table;
  const JobSettings s = translated("[qvc510]\n", "a b c d A4: 4760 6814\n", dir, table);
  // 4760 * 72 / 600 is 571 in whole points, and 12 points on each side make 595; likewise 817 + 24
  // = 841. The bottom edge is 841 - 12 = 829. A row takes three bytes per pixel: 4760 * 3 = 14280.
  EXPECT_EQ(s.pageWidthPt, 595);
  EXPECT_EQ(s.pageHeightPt, 841);
  EXPECT_EQ(s.printBottomPt, 829);
  EXPECT_EQ(s.printLeftPt, 12);
  EXPECT_EQ(s.bytesPerRow, 14280);

  PrintParams p;
  BandGeometry g;
  derivePrintParams(s, p, g);
  // 991 and 1401 are 595 and 841 times 5/3, rounded down, while the four print edges stay in
  // points.
  EXPECT_EQ(p.pageWidth, 991);
  EXPECT_EQ(p.pageHeight, 1401);
  EXPECT_EQ(p.printTop, 12);
  EXPECT_EQ(p.printLeft, 12);
  EXPECT_EQ(p.printBottom, 829);
  EXPECT_EQ(p.printRight, 583);
  EXPECT_EQ(p.pageSize, 9);
  EXPECT_EQ(g.rowPixels, 4760);
  EXPECT_EQ(g.bandRows, 6814);
  EXPECT_EQ(g.bandsPerPage, 1);
  EXPECT_EQ(g.lastBandRows, 6814);
  EXPECT_EQ(g.rowBytes, 14280);
}

TEST(PrintParams, WideRowKeepsAllItsBytes) {
  TempDir dir;
  SettingsTable table;
  const JobSettings s = translated("[p]\n", "a b c d A4: 20000 10\n", dir, table);
  PrintParams p;
  BandGeometry g;
  derivePrintParams(s, p, g);
  EXPECT_EQ(g.rowBytes, 60000);  // more than 16 bits hold
}

// The print parameters of an A4 job with the given settings file.
PrintParams derivedFromSettings(const std::string& rc) {
  TempDir dir;
  SettingsTable table;
  const JobSettings s = translated(rc, "a b c d A4: 4760 6814\n", dir, table);
  PrintParams p;
  BandGeometry g;
  derivePrintParams(s, p, g);
  return p;
}

struct FlagCase {
  const char* rc;
  int flags;
  int colorMode;
  int mediaType;
  int resolution;
};

class PrintFlagsTest : public testing::TestWithParam<FlagCase> {};

TEST_P(PrintFlagsTest, FromSettings) {
  const PrintParams p = derivedFromSettings(GetParam().rc);
  // The whole flag word is compared, so a stray extra bit fails as well as a missing one.
  EXPECT_EQ(p.flags, GetParam().flags);
  EXPECT_EQ(p.colorMode, GetParam().colorMode);
  EXPECT_EQ(p.mediaType, GetParam().mediaType);
  EXPECT_EQ(p.resolution, GetParam().resolution);
}

using namespace PrintFlag;
// Either duplex choice sets kDuplex together with the flag for its direction. Default colour
// matching sets no flag, whereas None has one of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintFlagsTest,
    testing::Values(FlagCase{"[p]\n", 0, 2, 0, 2},
                    FlagCase{"[p]\nTonerSaveMode=ON\nQVEnhanceBlkPrt=ON\nQVGray=ON\nQVReverse=ON\n",
                             kTonerSave | kEnhanceBlack | kImproveGray | kReverse, 2, 0, 2},
                    FlagCase{"[p]\nDuplex=DuplexTumble\nQVColorMatching=Vivid\n",
                             kDuplex | kDuplexTumble | kMatchVivid, 2, 0, 2},
                    FlagCase{"[p]\nDuplex=DuplexNoTumble\nQVColorMatching=None\nQVMonoColor=Mono\n",
                             kDuplex | kDuplexNoTumble | kMatchNone, 0, 0, 2},
                    // The qvl410 prints one-sided only.
                    FlagCase{"[qvl410]\nDuplex=DuplexTumble\nQVResolution=Normal\n", 0, 2, 0, 1},
                    FlagCase{"[p]\nMediaType=Glossy\nQVMonoColor=FullColor\n", 0, 1, 12, 2}));

struct AdjustCase {
  const char* rc;
  uint16_t brightnessContrast;
  uint16_t redGreen;
  uint16_t blueSaturation;
};

class AdjustTest : public testing::TestWithParam<AdjustCase> {};

TEST_P(AdjustTest, PackedInPairs) {
  const PrintParams p = derivedFromSettings(GetParam().rc);
  EXPECT_EQ(p.adjustBrightnessContrast, GetParam().brightnessContrast);
  EXPECT_EQ(p.adjustRedGreen, GetParam().redGreen);
  EXPECT_EQ(p.adjustBlueSaturation, GetParam().blueSaturation);
}

// Each pair holds its first value in the low byte and its second in the high byte, as two's
// complement: brightness 200 is 0xC8 and contrast -1 is 0xFF, giving 0xFFC8. Mono zeroes the
// colour pairs but keeps brightness and contrast, even with matching None. None without Mono
// zeroes all three words.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdjustTest,
    testing::Values(
        AdjustCase{
            "[p]\nBrightness=200\nContrast=-1\nRedKey=3\nGreenKey=4\nBlueKey=-5\nSaturation=6\n",
            0xFFC8, 0x0403, 0x06FB},
        AdjustCase{"[p]\nQVMonoColor=Mono\nBrightness=200\nContrast=-1\nRedKey=3\nGreenKey=4\n"
                   "BlueKey=-5\nSaturation=6\n",
                   0xFFC8, 0, 0},
        AdjustCase{"[p]\nQVColorMatching=None\nBrightness=200\nContrast=-1\nRedKey=3\n", 0, 0, 0},
        AdjustCase{"[p]\nQVColorMatching=None\nQVMonoColor=Mono\nBrightness=10\nContrast=20\n",
                   0x140A, 0, 0}));

TEST(PrintParams, PrintableSizeOutOfRange) {
  struct Case {
    int width, height, resolution;
    bool ok;
  };
  // The widest row allowed depends on the resolution: 23040 for 1 and 5760 for 2, both inclusive.
  // Zero and negative sizes are refused with the same code 12.
  const Case cases[] = {{4760, 6814, 1, true}, {23040, 10, 1, true}, {23041, 10, 1, false},
                        {5760, 10, 2, true},   {5761, 10, 2, false}, {0, 10, 1, false},
                        {10, 0, 1, false},     {-5, 10, 1, false},   {4464, 10, 1, true}};
  // The table keeps its defaults, which is why the error text names A4.
  SettingsTable table;
  for (const Case& c : cases) {
    JobSettings s;
    s.printWidth = static_cast<int16_t>(c.width);
    s.printHeight = static_cast<int16_t>(c.height);
    s.resolution = static_cast<int16_t>(c.resolution);
    testing::internal::CaptureStderr();
    EXPECT_EQ(checkPrintableSize(table, s), c.ok ? 0 : 12) << c.width << "x" << c.height;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              c.ok ? "" : "Error: A4 :out of setting range !!\n");
  }
}

}  // namespace
}  // namespace qv
