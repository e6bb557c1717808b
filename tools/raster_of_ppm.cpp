// Writes binary PPM pages as the uncompressed CUPS raster stream that
// Ghostscript gives the raster filter for a colour A4 page at 600 dpi: sRGB,
// 8 bits, the raster covering the printable area of 12-point margins, for the
// benchmarks of the raster filter on the very pages the PPM filter gets.
//   raster-of-ppm < PAGES.ppm > PAGES.ras
#include <cups/raster.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The next header number, skipping white space and comment lines; -1 at the end.
long number(std::FILE* in) {
  int c = std::getc(in);
  for (;;) {
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = std::getc(in);
    if (c != '#') break;
    while (c != EOF && c != '\n') c = std::getc(in);
  }
  long v = -1;
  for (; c >= '0' && c <= '9'; c = std::getc(in)) v = (v < 0 ? 0 : v * 10) + (c - '0');
  return v;  // the white space after the number is consumed
}

}  // namespace

int main() {
  cups_raster_t* out = cupsRasterOpen(1, CUPS_RASTER_WRITE);
  if (!out) return 1;
  int pages = 0;
  for (;;) {
    if (std::getc(stdin) != 'P' || std::getc(stdin) != '6') break;
    const long width = number(stdin), height = number(stdin), maximum = number(stdin);
    if (width <= 0 || height <= 0 || maximum != 255) return 1;
    cups_page_header2_t h{};
    h.cupsColorSpace = CUPS_CSPACE_SRGB;
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = 24;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.HWResolution[0] = h.HWResolution[1] = 600;
    h.cupsWidth = static_cast<unsigned>(width);
    h.cupsHeight = static_cast<unsigned>(height);
    h.cupsBytesPerLine = h.cupsWidth * 3;
    h.PageSize[0] = 595;
    h.PageSize[1] = 842;
    h.ImagingBoundingBox[0] = h.ImagingBoundingBox[1] = 12;
    h.ImagingBoundingBox[2] = 583;
    h.ImagingBoundingBox[3] = 830;
    h.Margins[0] = h.Margins[1] = 12;
    std::strcpy(h.cupsPageSizeName, "A4");
    std::strcpy(h.cupsString[0], "qvc510");
    h.NumCopies = 1;
    if (!cupsRasterWriteHeader2(out, &h)) return 1;
    std::vector<unsigned char> row(h.cupsBytesPerLine);
    for (long y = 0; y < height; ++y) {
      if (std::fread(row.data(), 1, row.size(), stdin) != row.size()) return 1;
      if (cupsRasterWritePixels(out, row.data(), h.cupsBytesPerLine) != h.cupsBytesPerLine)
        return 1;
    }
    ++pages;
  }
  cupsRasterClose(out);
  return pages > 0 ? 0 : 1;
}
