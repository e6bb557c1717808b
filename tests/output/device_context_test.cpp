/*
 * Checks how print parameters become the state of a device, and how its work areas and bands are
 * laid out. Most tests fill a PrintParams, run it through setupJobDevice by way of deviceFor and
 * compare the derived fields; others start from settings text with SettingsJob and so cover the
 * whole path. allocateDeviceAreas runs on a device that is already set up, because the colour mode
 * decides whether the line arrays are separate or shared. setupBand needs no device, only a
 * geometry, a band index and the pixels.
 */
#include "output/device_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "output/job_from_settings.h"

namespace qv {
namespace {

// Two signed values share one 16-bit field. The masks drop the sign extension, so a negative low
// value cannot spill into the high byte: pack(10, -20) is 0xEC0A.
uint16_t pack(int low, int high) {
  return static_cast<uint16_t>((low & 0xFF) | ((high & 0xFF) << 8));
}

// Baseline for the tests, which then change only the fields they are about. The printable height
// is 829 - 12 = 817 points, the same as for A4 in the settings tests.
PrintParams colorParams(int16_t colorMode = 1) {
  PrintParams p;
  p.colorMode = colorMode;
  p.resolution = 1;
  p.printTop = 12;
  p.printBottom = 829;
  return p;
}

std::unique_ptr<DeviceContext> deviceFor(const PrintParams& p, int16_t collate = 0) {
  auto d = std::make_unique<DeviceContext>();
  setupJobDevice(*d, p, collate);
  return d;
}

// Modes 1 and 2 both render in mode 2 and differ only in autoColor; mode 0 is the monochrome one.
struct ColorModeCase {
  int16_t colorMode;
  int16_t renderMode;
  bool autoColor;
  bool monochrome;
};

class ColorModeTest : public testing::TestWithParam<ColorModeCase> {};

TEST_P(ColorModeTest, RenderModeAutoColorMonochrome) {
  const auto d = deviceFor(colorParams(GetParam().colorMode));
  EXPECT_EQ(d->renderMode, GetParam().renderMode);
  EXPECT_EQ(d->autoColor, GetParam().autoColor);
  EXPECT_EQ(d->monochrome, GetParam().monochrome);
  EXPECT_EQ(d->color.isColor, GetParam().monochrome ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, ColorModeTest,
                         testing::Values(ColorModeCase{0, 1, false, true},
                                         ColorModeCase{1, 2, false, false},
                                         ColorModeCase{2, 2, true, false}));

struct BrightnessCase {
  int brightness;
  int16_t expected;
};

class BrightnessTest : public testing::TestWithParam<BrightnessCase> {};

// (B * 255) >> 7 rounds towards minus infinity; brightness applies in mono too.
TEST_P(BrightnessTest, ScaledAndRoundedDown) {
  for (int16_t mode : {0, 1}) {
    PrintParams p = colorParams(mode);
    p.adjustBrightnessContrast = pack(GetParam().brightness, 0);
    EXPECT_EQ(deviceFor(p)->color.brightness, GetParam().expected) << "colorMode " << mode;
  }
}

// -1 gives -255 >> 7 = -2 where truncation would give -1, and -100 gives -200, not -199. The
// negative rows are what tell the shift from a division.
INSTANTIATE_TEST_SUITE_P(Values, BrightnessTest,
                         testing::Values(BrightnessCase{-1, -2}, BrightnessCase{100, 199},
                                         BrightnessCase{0, 0}, BrightnessCase{1, 1},
                                         BrightnessCase{-128, -255}, BrightnessCase{127, 253},
                                         BrightnessCase{-100, -200}));

struct KeyCase {
  int key;
  int16_t expected;
};

class KeyScalingTest : public testing::TestWithParam<KeyCase> {};

// key * 255 / 128 truncated towards zero, for each of the three keys; 0 in mono.
TEST_P(KeyScalingTest, ColourKeys) {
  PrintParams p = colorParams(1);
  p.adjustRedGreen = pack(GetParam().key, GetParam().key);
  p.adjustBlueSaturation = pack(GetParam().key, 0);
  const auto color = deviceFor(p);
  EXPECT_EQ(color->color.redKey, GetParam().expected);
  EXPECT_EQ(color->color.greenKey, GetParam().expected);
  EXPECT_EQ(color->color.blueKey, GetParam().expected);

  // The key bytes stay set and only the mode changes, so the zeros below come from the monochrome
  // mode.
  p.colorMode = 0;
  const auto mono = deviceFor(p);
  EXPECT_EQ(mono->color.redKey, 0);
  EXPECT_EQ(mono->color.greenKey, 0);
  EXPECT_EQ(mono->color.blueKey, 0);
}

// -50 gives -12750 / 128 = -99.6, cut to -99; the rounding used for brightness would give -100.
// The two formulas must not be merged, as they differ for negative values.
INSTANTIATE_TEST_SUITE_P(Values, KeyScalingTest,
                         testing::Values(KeyCase{-50, -99}, KeyCase{-1, -1}, KeyCase{1, 1},
                                         KeyCase{50, 99}, KeyCase{127, 253}, KeyCase{-128, -255},
                                         KeyCase{0, 0}));

// Each byte holds a different value, so a swapped or shared byte shows up. Saturation and contrast
// arrive unscaled, while the keys are multiplied by 255 / 128.
TEST(ColorParamsDerivation, EachKeyFromItsOwnByte) {
  PrintParams p = colorParams(2);
  p.adjustRedGreen = pack(10, -20);        // red low, green high
  p.adjustBlueSaturation = pack(30, -40);  // blue low, saturation high
  p.adjustBrightnessContrast = pack(0, -100);
  // A copy and not a reference, since the temporary device is destroyed at the end of this
  // statement.
  const ColorParams c = deviceFor(p)->color;
  EXPECT_EQ(c.redKey, 19);     // 2550 / 128
  EXPECT_EQ(c.greenKey, -39);  // -5100 / 128
  EXPECT_EQ(c.blueKey, 59);    // 7650 / 128
  EXPECT_EQ(c.saturation, -40);
  EXPECT_EQ(c.contrast, -100);
  EXPECT_EQ(c.brightness, 0);
}

TEST(ColorParamsDerivation, MonochromeZeroesKeysAndSaturationKeepsContrast) {
  PrintParams p = colorParams(0);
  p.adjustRedGreen = pack(10, -20);
  p.adjustBlueSaturation = pack(30, -40);
  p.adjustBrightnessContrast = pack(5, 60);
  // Both flags would change a colour job. They are set here to show that monochrome overrides
  // them: matching becomes 4 instead of 3 and improveGray stays 0.
  p.flags = PrintFlag::kImproveGray | PrintFlag::kMatchVivid;
  const ColorParams c = deviceFor(p)->color;
  EXPECT_EQ(c.isColor, 0);
  EXPECT_EQ(c.redKey, 0);
  EXPECT_EQ(c.greenKey, 0);
  EXPECT_EQ(c.blueKey, 0);
  EXPECT_EQ(c.saturation, 0);
  EXPECT_EQ(c.contrast, 60);
  EXPECT_EQ(c.brightness, 9);  // 1275 >> 7
  EXPECT_EQ(c.matchingMode, 4);
  EXPECT_EQ(c.improveGray, 0);
  EXPECT_EQ(c.pureBlack, 0);
}

// Matching is 0 for normal, 3 for vivid and 4 for none. In the colour cases pureBlack is the
// opposite of enhanceBlack; in monochrome it is 0 either way, while enhanceBlack still follows its
// flag.
struct FlagCase {
  int16_t colorMode;
  uint16_t flags;
  int16_t matchingMode;
  int16_t improveGray;
  int16_t enhanceBlack;
  int16_t pureBlack;
};

class ColorFlagsTest : public testing::TestWithParam<FlagCase> {};

TEST_P(ColorFlagsTest, MatchingGreyAndBlack) {
  PrintParams p = colorParams(GetParam().colorMode);
  p.flags = GetParam().flags;
  const ColorParams c = deviceFor(p)->color;
  EXPECT_EQ(c.matchingMode, GetParam().matchingMode);
  EXPECT_EQ(c.improveGray, GetParam().improveGray);
  EXPECT_EQ(c.enhanceBlack, GetParam().enhanceBlack);
  EXPECT_EQ(c.pureBlack, GetParam().pureBlack);
}

using namespace PrintFlag;
INSTANTIATE_TEST_SUITE_P(
    Flags, ColorFlagsTest,
    testing::Values(FlagCase{1, 0, 0, 0, 0, 1},            // Normal matching
                    FlagCase{2, kMatchVivid, 3, 0, 0, 1},  // Vivid, black off
                    FlagCase{1, kMatchVivid | kEnhanceBlack, 3, 0, 1, 0},
                    FlagCase{1, kMatchNone, 4, 0, 0, 1},
                    FlagCase{1, kMatchNone | kMatchVivid, 4, 0, 0, 1},  // None wins
                    FlagCase{1, kImproveGray, 0, 1, 0, 1},
                    FlagCase{0, 0, 4, 0, 0, 0},  // monochrome whatever the colour flags
                    FlagCase{0, kMatchVivid | kImproveGray, 4, 0, 0, 0},
                    FlagCase{0, kEnhanceBlack, 4, 0, 1, 0}));

struct AdjustCase {
  // Becomes part of the test's name, so it has to be unique in the table and made of letters,
  // digits or underscores.
  const char* name;
  int16_t colorMode;
  uint16_t brightnessContrast;
  uint16_t redGreen;
  uint16_t blueSaturation;
  // 1 when brightness, contrast or a key is nonzero. Saturation alone leaves it 0. Scaling cannot
  // hide a small setting, since a brightness or key of 1 still scales to 1.
  uint8_t adjust;
};

class AdjustTest : public testing::TestWithParam<AdjustCase> {};

TEST_P(AdjustTest, AnyToneOrKeyValue) {
  PrintParams p = colorParams(GetParam().colorMode);
  p.adjustBrightnessContrast = GetParam().brightnessContrast;
  p.adjustRedGreen = GetParam().redGreen;
  p.adjustBlueSaturation = GetParam().blueSaturation;
  EXPECT_EQ(deviceFor(p)->color.adjust, GetParam().adjust);
}

INSTANTIATE_TEST_SUITE_P(Values, AdjustTest,
                         testing::Values(AdjustCase{"AllZero", 1, 0, 0, 0, 0},
                                         AdjustCase{"SaturationAlone", 1, 0, 0, pack(0, 50), 0},
                                         AdjustCase{"Brightness", 1, pack(1, 0), 0, 0, 1},
                                         AdjustCase{"Contrast", 1, pack(0, -1), 0, 0, 1},
                                         AdjustCase{"RedKey", 1, 0, pack(1, 0), 0, 1},
                                         AdjustCase{"GreenKey", 1, 0, pack(0, 1), 0, 1},
                                         AdjustCase{"BlueKey", 1, 0, 0, pack(-1, 0), 1},
                                         // A monochrome job drops the keys, so they adjust nothing.
                                         AdjustCase{"KeysInMono", 0, 0, pack(20, 20), pack(20, 20),
                                                    0},
                                         AdjustCase{"ContrastInMono", 0, pack(0, 20), 0, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ColorParamsDerivation, FineMode) {
  PrintParams p = colorParams(1);
  p.resolution = 2;
  EXPECT_EQ(deviceFor(p)->color.fineMode, 1);
  p.resolution = 1;
  EXPECT_EQ(deviceFor(p)->color.fineMode, 0);
}

// kDuplex is the switch: without it the tumble flag shown has no effect and the mode is 0. With it
// the base is 0x0300, to which no-tumble adds 0x01 and tumble adds 0x11.
struct DuplexCase {
  uint16_t flags;
  uint16_t duplexMode;
};

class DuplexModeTest : public testing::TestWithParam<DuplexCase> {};

TEST_P(DuplexModeTest, FromFlags) {
  PrintParams p = colorParams(1);
  p.flags = GetParam().flags;
  EXPECT_EQ(deviceFor(p)->duplexMode, GetParam().duplexMode);
}

// The flag names are unqualified through the using directive above the colour flag table, so this
// table has to stay below it.
INSTANTIATE_TEST_SUITE_P(Flags, DuplexModeTest,
                         testing::Values(DuplexCase{0, 0}, DuplexCase{kDuplexNoTumble, 0},
                                         DuplexCase{kDuplex | kDuplexNoTumble, 0x0301},
                                         DuplexCase{kDuplex | kDuplexTumble, 0x0311},
                                         DuplexCase{kDuplex, 0x0300}));

struct DuplexSettingCase {
  const char* printer;
  const char* duplex;
  uint16_t duplexMode;
};

class DuplexSettingTest : public testing::TestWithParam<DuplexSettingCase> {};

TEST_P(DuplexSettingTest, FromSettings) {
  // The printer name selects the section of the settings text, and with it the model's limits.
  // SettingsJob itself expects reading and translating to succeed, so an error there also fails
  // this test.
  test::SettingsJob job(std::string("Duplex=") + GetParam().duplex + "\n", GetParam().printer);
  EXPECT_EQ(job.device.duplexMode, GetParam().duplexMode);
}

INSTANTIATE_TEST_SUITE_P(Values, DuplexSettingTest,
                         testing::Values(DuplexSettingCase{"qvc510", "None", 0},
                                         DuplexSettingCase{"qvc510", "DuplexNoTumble", 0x0301},
                                         DuplexSettingCase{"qvc510", "DuplexTumble", 0x0311},
                                         // this model prints one-sided only
                                         DuplexSettingCase{"qvl410", "DuplexTumble", 0}));

TEST(SetupJobDevice, JobFieldsFromTheParameters) {
  PrintParams p = colorParams(1);
  p.pageSize = 73;
  p.flags = kTonerSave;
  DeviceContext d;
  // Set to nonzero beforehand, so that the zeros expected below prove that setup resets them.
  d.colorTableLoaded = 1;
  d.imageOpen = 1;
  // A collate value of 3 is stored as 1: the device keeps a yes or no, not the value passed in.
  setupJobDevice(d, p, 3);
  EXPECT_EQ(d.pageSize, 73);
  EXPECT_EQ(d.tonerSave, 2);
  EXPECT_EQ(d.collate, 1);
  EXPECT_EQ(d.colorTableLoaded, 0);
  EXPECT_EQ(d.imageOpen, 0);
  EXPECT_FALSE(d.sessionOpen);

  // The same device is set up again with the options off. Setup has to write the off state too, or
  // toner saving and collation would carry over from the earlier job.
  p.flags = 0;
  setupJobDevice(d, p, 0);
  EXPECT_EQ(d.tonerSave, 0);
  EXPECT_EQ(d.collate, 0);
}

// A point is 1/72 inch, so the rows are 817 * 600 / 72 = 6808.33, cut to 6808. This count comes
// from the printable points, not from the paper info text, which gives A4 6814 rows.
TEST(SetupJobDevice, ImageRowsOfA4) {
  test::SettingsJob job("PageSize=A4\n");
  EXPECT_EQ(job.params.printBottom - job.params.printTop, 817);
  EXPECT_EQ(job.device.imageRows, 6808);  // 817 points at 600 dpi, rounded down
}

// 8000 * 600 / 72 is 66666 after rounding down, and 66666 - 65536 leaves 1130. The value is
// wrapped, not clamped to the largest 16-bit number.
TEST(SetupJobDevice, ImageRowsKeepTheirLow16Bits) {
  PrintParams p = colorParams(1);
  p.printTop = 0;
  p.printBottom = 8000;  // 66666 rows do not fit 16 bits
  EXPECT_EQ(deviceFor(p)->imageRows, static_cast<int16_t>(66666 & 0xFFFF));
}

// The device codes follow no formula, so each pair is listed. Inner values beyond 12, here 13 and
// 300, give code 0, the same as inner value 0.
struct MediaCodeCase {
  int16_t inner;
  int16_t code;
};

class MediaCodeTest : public testing::TestWithParam<MediaCodeCase> {};

TEST_P(MediaCodeTest, DeviceCodeOfTheInnerValue) {
  PrintParams p = colorParams(1);
  p.mediaType = GetParam().inner;
  EXPECT_EQ(deviceFor(p)->mediaType, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, MediaCodeTest,
    testing::Values(MediaCodeCase{0, 0}, MediaCodeCase{1, 4}, MediaCodeCase{2, 1},
                    MediaCodeCase{3, 2}, MediaCodeCase{4, 5},  // bond paper is printed as bond
                    MediaCodeCase{5, 9}, MediaCodeCase{7, 6}, MediaCodeCase{8, 8},
                    MediaCodeCase{9, 7}, MediaCodeCase{10, 10}, MediaCodeCase{11, 11},
                    MediaCodeCase{12, 12}, MediaCodeCase{13, 0}, MediaCodeCase{300, 0}));

TEST(AllocateDeviceAreas, ColourLayout) {
  const auto owner = deviceFor(colorParams(1));
  DeviceContext& d = *owner;
  const int n = 4760;
  // A fatal check, because the pointers used below are only worth following after a successful
  // allocation.
  ASSERT_EQ(allocateDeviceAreas(d, n), 0);
  const ConversionBuffers& line = d.line;
  ASSERT_NE(line.lineK, nullptr);
  // The four value arrays lie back to back, n bytes each, which is why one memset of 4 * n bytes
  // further down can fill them all.
  EXPECT_EQ(line.lineC, line.lineK + n);
  EXPECT_EQ(line.lineM, line.lineK + 2 * n);
  EXPECT_EQ(line.lineY, line.lineK + 3 * n);
  EXPECT_EQ(line.runCount, 0);
  ASSERT_NE(line.lineRuns, nullptr);
  // The run lengths lie outside the value arrays.
  const auto* runs = reinterpret_cast<const uint8_t*>(line.lineRuns);
  // Run lengths take two bytes each, so their array spans 2 * n bytes. It must start after the
  // last value array or end before the first one.
  EXPECT_TRUE(runs >= line.lineY + n || runs + 2 * n <= line.lineK);
  // Every array holds a whole row (the sanitizer build checks the extents).
  std::memset(line.lineK, 1, 4 * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) line.lineRuns[i] = 1;
  // Read after the run lengths were written, so that damage to the end of the last value array can
  // show.
  EXPECT_EQ(line.lineY[n - 1], 1);

  ASSERT_NE(d.bandWorkArea, nullptr);
  EXPECT_GE(d.bandWorkStorage.size(), 11520u + 4u * 32768u);
  // Indexes the area by the size of its storage, which relies on the area starting where the
  // storage starts. The fatal check stops at the first nonzero entry instead of reporting
  // thousands.
  for (std::size_t i = 0; i < d.bandWorkStorage.size(); ++i) {
    ASSERT_EQ(d.bandWorkArea[i], 0) << i;
  }
  ASSERT_NE(d.color.grid, nullptr);
  EXPECT_EQ(d.colorWorkStorage.size(), 39304u);
  std::memset(d.color.grid, 0, 39304);
}

// All four line pointers name the same n bytes here. Code that fills them one after another would
// overwrite its own values, and a write of 4 * n bytes, fine for colour, would run past the array.
TEST(AllocateDeviceAreas, MonochromeSharesOneValueArray) {
  const auto owner = deviceFor(colorParams(0));
  DeviceContext& d = *owner;
  const int n = 5000;
  ASSERT_EQ(allocateDeviceAreas(d, n), 0);
  const ConversionBuffers& line = d.line;
  ASSERT_NE(line.lineK, nullptr);
  EXPECT_EQ(line.lineC, line.lineK);
  EXPECT_EQ(line.lineM, line.lineK);
  EXPECT_EQ(line.lineY, line.lineK);
  EXPECT_EQ(line.runCount, 0);
  const auto* runs = reinterpret_cast<const uint8_t*>(line.lineRuns);
  EXPECT_TRUE(runs >= line.lineK + n || runs + 2 * n <= line.lineK);
  std::memset(line.lineK, 1, n);
  for (int i = 0; i < n; ++i) line.lineRuns[i] = 1;
}

// The geometry describes a page of 100 + 100 + 40 = 240 rows. Only the index bandsPerPage - 1 gets
// lastBandRows; width and stride are the same for every band.
TEST(SetupBand, LastBandTakesTheRemainder) {
  BandGeometry g;
  g.bandsPerPage = 3;
  g.bandRows = 100;
  g.lastBandRows = 40;
  g.rowPixels = 7;
  g.rowBytes = 21;
  // One row is enough although the bands claim more, as only the pointer is compared and no pixel
  // is read here.
  const uint8_t pixels[21] = {};
  const int32_t expected[] = {100, 100, 40};
  for (int16_t index = 0; index < 3; ++index) {
    BandDescriptor band;
    setupBand(band, g, index, pixels);
    EXPECT_EQ(band.rows, expected[index]) << "band " << index;
    EXPECT_EQ(band.width, 7);
    EXPECT_EQ(band.stride, 21);
    EXPECT_EQ(band.pixels, pixels);
  }
}

// Rows and width are the A4 entry of the paper info text, 4760 by 6814, and the stride is 4760 * 3
// bytes. With a single band, index 0 covers the whole page.
TEST(SetupBand, OneBandOfTheWholePage) {
  test::SettingsJob job("PageSize=A4\n");
  const uint8_t pixels[1] = {};
  BandDescriptor band;
  setupBand(band, job.geometry, 0, pixels);
  EXPECT_EQ(band.rows, 6814);
  EXPECT_EQ(band.width, 4760);
  EXPECT_EQ(band.stride, 14280);
}

}  // namespace
}  // namespace qv
