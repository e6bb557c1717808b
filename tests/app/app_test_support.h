#pragma once
// Raster page headers as the printing framework hands them to the printer
// application: the whole sheet of the job's media at 600 dpi, without an
// imaging box (PWG raster has none).
#include <cups/raster.h>

#include <cmath>
#include <cstring>

#include "settings/media_tables.h"

namespace qv::test {

inline unsigned pixelsOf(int hundredthsOfMm) {
  return static_cast<unsigned>(std::lround(hundredthsOfMm / 2540.0 * 600));
}

inline cups_page_header2_t sheetHeader(const PaperSize& paper,
                                       cups_cspace_t space = CUPS_CSPACE_SRGB) {
  cups_page_header2_t h{};
  const unsigned channels = space == CUPS_CSPACE_SRGB || space == CUPS_CSPACE_RGB ? 3 : 1;
  h.cupsColorSpace = space;
  h.cupsBitsPerColor = 8;
  h.cupsBitsPerPixel = 8 * channels;
  h.cupsColorOrder = CUPS_ORDER_CHUNKED;
  h.HWResolution[0] = h.HWResolution[1] = 600;
  h.cupsWidth = pixelsOf(paper.sheetWidth);
  h.cupsHeight = pixelsOf(paper.sheetLength);
  h.cupsBytesPerLine = h.cupsWidth * channels;
  h.PageSize[0] = static_cast<unsigned>(std::lround(paper.sheetWidth / 2540.0 * 72));
  h.PageSize[1] = static_cast<unsigned>(std::lround(paper.sheetLength / 2540.0 * 72));
  h.NumCopies = 1;
  return h;
}

inline const PaperSize& paperNamedOrDie(const char* setting) {
  return *paperNamed(setting);
}

}  // namespace qv::test
