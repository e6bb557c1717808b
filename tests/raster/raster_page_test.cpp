// Raster page headers: which the printer takes, where their pixels land on the
// printable area, and which settings they carry.
#include "raster/raster_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace qv {
namespace {

// An A4 page as gstoraster renders it for the printer's PPD: the imageable area
// of 12-point margins, 4758 x 6817 pixels.
cups_page_header2_t a4Header(cups_cspace_t space = CUPS_CSPACE_RGB) {
  cups_page_header2_t h{};
  const unsigned channels = space == CUPS_CSPACE_RGB || space == CUPS_CSPACE_SRGB ? 3 : 1;
  h.cupsColorSpace = space;
  h.cupsBitsPerColor = 8;
  h.cupsBitsPerPixel = 8 * channels;
  h.cupsColorOrder = CUPS_ORDER_CHUNKED;
  h.HWResolution[0] = h.HWResolution[1] = 600;
  h.cupsWidth = 4758;
  h.cupsHeight = 6817;
  h.cupsBytesPerLine = 4758 * channels;
  h.PageSize[0] = 595;
  h.PageSize[1] = 842;
  h.ImagingBoundingBox[0] = h.ImagingBoundingBox[1] = 12;
  h.ImagingBoundingBox[2] = 583;
  h.ImagingBoundingBox[3] = 830;
  std::strcpy(h.cupsPageSizeName, "A4");
  h.NumCopies = 1;
  return h;
}

struct HeaderCase {
  const char* name;
  void (*change)(cups_page_header2_t&);
  const char* error;  // a part of the message, "" for a header the printer takes
};

class RasterHeaderTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(RasterHeaderTest, Checked) {
  cups_page_header2_t h = a4Header();
  GetParam().change(h);
  const std::string why = checkRasterHeader(h);
  if (*GetParam().error == '\0') {
    EXPECT_EQ(why, "");
  } else {
    EXPECT_NE(why.find(GetParam().error), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RasterHeaderTest,
    testing::Values(
        HeaderCase{"rgb", [](cups_page_header2_t&) {}, ""},
        HeaderCase{"srgb", [](cups_page_header2_t& h) { h.cupsColorSpace = CUPS_CSPACE_SRGB; }, ""},
        HeaderCase{"sgray", [](cups_page_header2_t& h) { h = a4Header(CUPS_CSPACE_SW); }, ""},
        HeaderCase{"black", [](cups_page_header2_t& h) { h = a4Header(CUPS_CSPACE_K); }, ""},
        HeaderCase{"cmyk", [](cups_page_header2_t& h) { h.cupsColorSpace = CUPS_CSPACE_CMYK; },
                   "colour space 6"},
        HeaderCase{"sixteenBits",
                   [](cups_page_header2_t& h) {
                     h.cupsBitsPerColor = 16;
                     h.cupsBitsPerPixel = 48;
                   },
                   "16 bits per colour"},
        HeaderCase{"oneBit",
                   [](cups_page_header2_t& h) {
                     h = a4Header(CUPS_CSPACE_W);
                     h.cupsBitsPerColor = h.cupsBitsPerPixel = 1;
                   },
                   "1 bits per colour"},
        HeaderCase{"banded", [](cups_page_header2_t& h) { h.cupsColorOrder = CUPS_ORDER_BANDED; },
                   "colour order"},
        HeaderCase{"bandedPixelDepth",
                   [](cups_page_header2_t& h) {
                     h.cupsColorOrder = CUPS_ORDER_PLANAR;
                     h.cupsBitsPerPixel = 8;
                   },
                   "colour order"},
        HeaderCase{"pixelDepth", [](cups_page_header2_t& h) { h.cupsBitsPerPixel = 32; },
                   "pixels of 32 bits where 3 colours need 24"},
        HeaderCase{"300dpi",
                   [](cups_page_header2_t& h) { h.HWResolution[0] = h.HWResolution[1] = 300; },
                   "300x300 dpi"},
        HeaderCase{"anisotropic", [](cups_page_header2_t& h) { h.HWResolution[1] = 1200; },
                   "600x1200 dpi"},
        HeaderCase{"lineTooShort", [](cups_page_header2_t& h) { h.cupsBytesPerLine -= 1; },
                   "14273 bytes"},
        HeaderCase{"lineWithPadding", [](cups_page_header2_t& h) { h.cupsBytesPerLine += 2; },
                   "14276 bytes"},
        HeaderCase{"noWidth", [](cups_page_header2_t& h) { h.cupsWidth = h.cupsBytesPerLine = 0; },
                   "size 0x6817"},
        HeaderCase{"tooWide",
                   [](cups_page_header2_t& h) {
                     h.cupsWidth = 30000;
                     h.cupsBytesPerLine = 90000;
                   },
                   "size 30000x6817"},
        HeaderCase{"tooTall", [](cups_page_header2_t& h) { h.cupsHeight = 70000; },
                   "size 4758x70000"}),
    [](const testing::TestParamInfo<HeaderCase>& i) { return std::string(i.param.name); });

std::vector<uint8_t> convert(const cups_page_header2_t& h, const std::vector<uint8_t>& raster,
                             int printWidth) {
  RasterPlacement place(h, printWidth);
  std::vector<uint8_t> out(static_cast<std::size_t>(printWidth) * 3, 0x11);
  place.convertRow(raster.data(), out.data());
  return out;
}

// The imageable area starts at the printable origin: 4758 pixels, padded with
// two white ones to the printable 4760; rows map one to one, the last three
// cropped.
TEST(RasterPlacement, ImageableAreaLandsOnThePrintableOrigin) {
  const cups_page_header2_t h = a4Header();
  std::vector<uint8_t> raster(h.cupsBytesPerLine);
  for (std::size_t i = 0; i < raster.size(); ++i) raster[i] = static_cast<uint8_t>(i % 251);
  const std::vector<uint8_t> row = convert(h, raster, 4760);
  EXPECT_TRUE(std::equal(raster.begin(), raster.end(), row.begin()));
  EXPECT_EQ(std::vector<uint8_t>(row.end() - 6, row.end()), std::vector<uint8_t>(6, 255));
  RasterPlacement place(h, 4760);
  EXPECT_EQ(place.printableRow(0), 0);
  EXPECT_EQ(place.printableRow(6816), 6816);  // past the 6814 printable rows: cropped
  EXPECT_EQ(place.leadingWhiteRows(), 0);
}

// A raster of the whole sheet (no imaging box) starts a margin of 100 pixels
// (12 points) before the printable area on both axes.
TEST(RasterPlacement, WholeSheetIsCroppedByTheMargins) {
  cups_page_header2_t h = a4Header();
  h.cupsWidth = 4960;
  h.cupsHeight = 7015;
  h.cupsBytesPerLine = 4960 * 3;
  std::memset(h.ImagingBoundingBox, 0, sizeof h.ImagingBoundingBox);
  std::vector<uint8_t> raster(h.cupsBytesPerLine);
  for (std::size_t i = 0; i < raster.size(); ++i) raster[i] = static_cast<uint8_t>(i / 3 % 256);
  const std::vector<uint8_t> row = convert(h, raster, 4760);
  EXPECT_TRUE(std::equal(row.begin(), row.end(), raster.begin() + 300));
  RasterPlacement place(h, 4760);
  EXPECT_EQ(place.printableRow(100), 0);
  EXPECT_LT(place.printableRow(99), 0);
}

// A raster narrower than the printable area and starting inside it is padded
// on the left too.
TEST(RasterPlacement, ImagingBoxInsideTheMarginsIsPaddedOnBothSides) {
  cups_page_header2_t h = a4Header();
  h.ImagingBoundingBox[0] = 18;  // 6 points (50 pixels) further in
  h.ImagingBoundingBox[3] = 836 - 36;
  h.cupsWidth = 100;
  h.cupsBytesPerLine = 300;
  const std::vector<uint8_t> raster(300, 7);
  const std::vector<uint8_t> row = convert(h, raster, 4760);
  EXPECT_EQ(row[49 * 3], 255);
  EXPECT_EQ(row[50 * 3], 7);
  EXPECT_EQ(row[149 * 3 + 2], 7);
  EXPECT_EQ(row[150 * 3], 255);
  RasterPlacement place(h, 4760);
  EXPECT_EQ(place.leadingWhiteRows(), 250);  // 30 points below the printable top
}

// Only an RGB raster of the printable width at the printable origin can be read
// straight into the page buffer.
TEST(RasterPlacement, RowIsPrintableOnlyWhenNothingMoves) {
  cups_page_header2_t h = a4Header();
  h.cupsWidth = 4760;
  h.cupsBytesPerLine = 4760 * 3;
  EXPECT_TRUE(RasterPlacement(h, 4760).rowIsPrintable());
  EXPECT_FALSE(RasterPlacement(h, 4758).rowIsPrintable());  // wider: cropped
  cups_page_header2_t moved = h;
  moved.ImagingBoundingBox[0] = 13;
  EXPECT_FALSE(RasterPlacement(moved, 4760).rowIsPrintable());
  cups_page_header2_t gray = a4Header(CUPS_CSPACE_SW);
  gray.cupsWidth = gray.cupsBytesPerLine = 4760;
  EXPECT_FALSE(RasterPlacement(gray, 4760).rowIsPrintable());
}

TEST(RasterPlacement, GreyIsExpandedAndBlackInverted) {
  cups_page_header2_t gray = a4Header(CUPS_CSPACE_SW);
  gray.cupsWidth = 4;
  gray.cupsBytesPerLine = 4;
  EXPECT_EQ(
      convert(gray, {0, 100, 200, 255}, 5),
      (std::vector<uint8_t>{0, 0, 0, 100, 100, 100, 200, 200, 200, 255, 255, 255, 255, 255, 255}));
  cups_page_header2_t black = gray;
  black.cupsColorSpace = CUPS_CSPACE_K;
  EXPECT_EQ(convert(black, {0, 100, 200, 255}, 4),
            (std::vector<uint8_t>{255, 255, 255, 155, 155, 155, 55, 55, 55, 0, 0, 0}));
}

std::map<std::string, std::string> settingsOf(const cups_page_header2_t& h) {
  std::map<std::string, std::string> m;
  for (const auto& [key, value] : settingsFromHeader(h)) m[key] = value;
  return m;
}

TEST(SettingsFromHeader, DefaultsOfARasterWithoutOptions) {
  const auto s = settingsOf(a4Header());
  EXPECT_EQ(s.at("PageSize"), "A4");
  EXPECT_EQ(s.at("QVResolution"), "Normal");
  EXPECT_EQ(s.at("QVMonoColor"), "Auto");
  EXPECT_EQ(s.at("Duplex"), "None");
  EXPECT_EQ(s.at("MediaType"), "Plain");
  EXPECT_EQ(s.at("InputSlot"), "AutoSelect");
  EXPECT_EQ(s.at("Copies"), "1");
  EXPECT_EQ(s.at("Collate"), "OFF");
  EXPECT_EQ(s.at("TonerSaveMode"), "OFF");
  EXPECT_EQ(s.at("Brightness"), "0");
}

TEST(SettingsFromHeader, EveryFieldCarriesItsOption) {
  cups_page_header2_t h = a4Header(CUPS_CSPACE_SW);
  std::strcpy(h.cupsPageSizeName, "B5");  // the PPD's name of JIS B5
  h.Duplex = CUPS_TRUE;
  h.Tumble = CUPS_TRUE;
  h.cupsMediaType = 12;
  h.MediaPosition = 3;
  h.NumCopies = 4;
  h.cupsInteger[0] = 2;                           // High
  h.cupsInteger[1] = 2;                           // toner save on
  h.cupsInteger[2] = 3;                           // matching None
  h.cupsInteger[5] = 2;                           // less paper curl
  h.cupsInteger[8] = static_cast<unsigned>(-15);  // brightness, a negative number
  h.cupsInteger[13] = 500;                        // saturation past its range
  const auto s = settingsOf(h);
  EXPECT_EQ(s.at("PageSize"), "JISB5");
  EXPECT_EQ(s.at("QVMonoColor"), "Mono");
  EXPECT_EQ(s.at("Duplex"), "DuplexTumble");
  EXPECT_EQ(s.at("MediaType"), "Glossy");
  EXPECT_EQ(s.at("InputSlot"), "MPTray");
  EXPECT_EQ(s.at("Copies"), "4");
  EXPECT_EQ(s.at("QVResolution"), "Fine");
  EXPECT_EQ(s.at("TonerSaveMode"), "ON");
  EXPECT_EQ(s.at("QVColorMatching"), "None");
  EXPECT_EQ(s.at("QVImproveOutput"), "QVLessPaperCurl");
  EXPECT_EQ(s.at("Brightness"), "-15");
  EXPECT_EQ(s.at("Saturation"), "20");
}

TEST(SettingsFromHeader, PageSizeFromPointsWhenTheNameIsUnknown) {
  cups_page_header2_t h = a4Header();
  std::strcpy(h.cupsPageSizeName, "na_letter_8.5x11in");
  h.PageSize[0] = 612;
  h.PageSize[1] = 792;
  EXPECT_EQ(settingsOf(h).at("PageSize"), "Letter");
  h.PageSize[0] = 500;  // no size of the family: the default stays
  EXPECT_EQ(settingsOf(h).count("PageSize"), 0u);
  h.MediaType[0] = 'x';
  std::strcpy(h.MediaType, "Labels");  // a name and no code
  EXPECT_EQ(settingsOf(h).at("MediaType"), "Label");
}

}  // namespace
}  // namespace qv
