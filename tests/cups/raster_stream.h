#pragma once
// CUPS raster streams for the tests, written by libcups itself: small pages
// whose headers a test can spoil, and whose bytes it can cut short.
#include <cups/raster.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/test_util.h"

namespace qv::test {

// A page of the 3 x 5 in index card as the driver's PPD has gstoraster render
// it, but only w x h pixels of it: the filter pads the rest with white.
inline cups_page_header2_t cardHeader(cups_cspace_t space = CUPS_CSPACE_SW, unsigned w = 64,
                                      unsigned h = 48) {
  cups_page_header2_t hd{};
  const unsigned channels = space == CUPS_CSPACE_RGB || space == CUPS_CSPACE_SRGB ? 3 : 1;
  hd.cupsColorSpace = space;
  hd.cupsBitsPerColor = 8;
  hd.cupsBitsPerPixel = 8 * channels;
  hd.cupsColorOrder = CUPS_ORDER_CHUNKED;
  hd.HWResolution[0] = hd.HWResolution[1] = 600;
  hd.cupsWidth = w;
  hd.cupsHeight = h;
  hd.cupsBytesPerLine = w * channels;
  hd.PageSize[0] = 216;
  hd.PageSize[1] = 360;
  hd.ImagingBoundingBox[0] = hd.ImagingBoundingBox[1] = 12;
  hd.ImagingBoundingBox[2] = 204;
  hd.ImagingBoundingBox[3] = 348;
  std::strcpy(hd.cupsPageSizeName, "3x5");
  std::strcpy(hd.cupsString[0], "qvc510");
  hd.NumCopies = 1;
  return hd;
}

struct RasterPage {
  cups_page_header2_t header;
  uint8_t value = 0;              // every pixel byte
  bool ramp = false;              // instead, row y has the value y
  std::vector<uint8_t> rgb = {};  // instead, every pixel has these bytes
};

inline Bytes rasterStream(const std::vector<RasterPage>& pages) {
  Bytes stream;
  auto write = [](void* context, unsigned char* data, std::size_t length) -> ssize_t {
    auto* out = static_cast<Bytes*>(context);
    out->insert(out->end(), data, data + length);
    return static_cast<ssize_t>(length);
  };
  cups_raster_t* r = cupsRasterOpenIO(write, &stream, CUPS_RASTER_WRITE);
  for (RasterPage page : pages) {
    cupsRasterWriteHeader2(r, &page.header);
    Bytes row(page.header.cupsBytesPerLine, page.value);
    for (std::size_t i = 0; !page.rgb.empty() && i < row.size(); ++i) {
      row[i] = page.rgb[i % page.rgb.size()];
    }
    for (unsigned y = 0; y < page.header.cupsHeight; ++y) {
      if (page.ramp) std::fill(row.begin(), row.end(), static_cast<uint8_t>(y));
      cupsRasterWritePixels(r, row.data(), page.header.cupsBytesPerLine);
    }
  }
  cupsRasterClose(r);
  return stream;
}

// The sync word and one page header of an uncompressed stream.
inline constexpr std::size_t kSyncBytes = 4;
inline constexpr std::size_t kHeaderBytes = sizeof(cups_page_header2_t);

}  // namespace qv::test
