#pragma once
// Pictures of a decoded page: the page as the printer puts it on paper, each
// plane's dots laid as subtractive ink on white, averaged down to a viewing
// resolution; and every plane alone at full resolution in grey.
//
// A picture is drawn from top to bottom into a sink, white stretches as a row
// count: a page whose rows lie far apart costs the rows it carries, not the
// white between them.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "inspect/job_reader.h"

namespace qv {

inline constexpr unsigned kJobDpi = 600;

struct PictureSize {
  uint32_t width = 0;
  uint32_t height = 0;
  unsigned channels = 0;  // 3 (RGB) or 1 (grey)

  bool empty() const { return width == 0 || height == 0; }
};

// Takes a picture's rows in order, top to bottom; false stops the drawing.
class PictureSink {
 public:
  // The next row, width * channels bytes.
  virtual bool row(std::span<const uint8_t> pixels) = 0;
  // The next count rows are white: 255 in every channel.
  virtual bool whiteRows(uint32_t count) = 0;

 protected:
  ~PictureSink() = default;
};

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  unsigned channels = 0;        // 3 (RGB) or 1 (grey)
  std::vector<uint8_t> pixels;  // rows of width * channels bytes
};

// How a picture lays a page's rows out. As the sheet reads: a page announced
// as turned comes bottom-up and the printer turns it, so its rows are drawn
// the other way up, over the image's rows (the image is what the printer
// turns), and the page reads as the person holding the sheet reads it. In
// stream order: every row where the stream puts it, so that a turned page is
// upside down.
enum class PageView { kSheet, kStream };

// The page's image at dpi (1 to 600). Every picture pixel is the mean colour of
// the page pixels it covers, each of them white paper filtered by the inks on
// it: cyan takes red, magenta green, yellow blue, black all three; a 4-bit
// exposure e lays e/15 of the ink. An image without size gives an empty picture.
PictureSize pageSize(const PageInfo& page, unsigned dpi);
bool drawPage(const PageInfo& page, unsigned dpi, PictureSink& sink,
              PageView view = PageView::kSheet);
Picture renderPage(const PageInfo& page, unsigned dpi, PageView view = PageView::kSheet);

// One plane over the page's image rows at full resolution: 255 for no ink,
// 0 for a dot (1 bit) or full exposure (4 bits); turned, the rows the other
// way up.
PictureSize planeSize(const PlaneImage& plane, uint32_t rows);
bool drawPlane(const PlaneImage& plane, uint32_t rows, PictureSink& sink, bool turned = false);
Picture renderPlane(const PlaneImage& plane, uint32_t rows, bool turned = false);

// Writes the picture as an 8-bit PNG file; on failure returns false with a message.
bool writePng(const std::string& path, const Picture& picture, std::string& error);

}  // namespace qv
