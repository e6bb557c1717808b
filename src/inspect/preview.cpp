/*
 * Turns decoded planes into pictures sent row by row to a PictureSink. drawPage mixes the four
 * planes into RGB and averages blocks of page pixels down to the wanted dpi, while drawPlane shows
 * one plane in grey at full size. Both ask the planes where given rows lie, so gaps reach the sink
 * as white row counts. renderPage and renderPlane run the same drawing into a MemorySink. The
 * planes' runs must already be sorted, since the row lookups search them.
 */
#include "inspect/preview.h"

#include <algorithm>
#include <cstring>

namespace qv {
namespace {

// Exposure 0..levels of the pixel at x in a decoded row (empty: no ink).
inline unsigned level(std::span<const uint8_t> row, uint32_t x, uint8_t bitsPerPixel) {
  // Unpacks like PlaneImage::pixel but from a row already looked up, so the drawing loops search
  // the runs once per row and not once per pixel.
  if (row.empty()) return 0;
  if (bitsPerPixel == 4) return (x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2]) & 0x0F;
  return (row[x / 8] >> (7 - x % 8)) & 1;
}

// Collects a picture in memory.
class MemorySink final : public PictureSink {
 public:
  explicit MemorySink(const PictureSize& size) {
    picture_.width = size.width;
    picture_.height = size.height;
    picture_.channels = size.channels;
    // Filling with white up front lets whiteRows just move the write position.
    picture_.pixels.assign(std::size_t{size.width} * size.height * size.channels, 255);
  }
  bool row(std::span<const uint8_t> pixels) override {
    // There is no bounds check: the drawing code must send no more than height rows, each of width
    // * channels bytes.
    std::memcpy(picture_.pixels.data() + at_, pixels.data(), pixels.size());
    at_ += pixels.size();
    return true;
  }
  bool whiteRows(uint32_t count) override {
    at_ += std::size_t{count} * picture_.width * picture_.channels;  // already white
    return true;
  }
  Picture take() { return std::move(picture_); }

 private:
  Picture picture_;
  std::size_t at_ = 0;
};

// Hands white picture rows on as one count.
class WhiteStretch {
 public:
  explicit WhiteStretch(PictureSink& sink) : sink_(sink) {}
  void add() { ++rows_; }
  // Has to run before each drawn row and once at the end, or white rows would arrive out of order
  // or be lost. With nothing pending, the sink is not called.
  bool flush() {
    const uint32_t rows = rows_;
    rows_ = 0;
    return rows == 0 || sink_.whiteRows(rows);
  }

 private:
  PictureSink& sink_;
  uint32_t rows_ = 0;
};

}  // namespace

PictureSize pageSize(const PageInfo& page, unsigned dpi) {
  const uint32_t w = page.sourceWidth, h = page.imageRows;
  if (!page.hasImage || w == 0 || h == 0 || dpi == 0 || dpi > kJobDpi) return {};
  // Rounds up so that a partly filled last pixel is kept: 4961 columns at 75 dpi give 621, not
  // 620. Together with dpi being at most kJobDpi, this gives every picture pixel at least one page
  // pixel, so the averages never divide by zero.
  return {static_cast<uint32_t>((uint64_t{w} * dpi + kJobDpi - 1) / kJobDpi),
          static_cast<uint32_t>((uint64_t{h} * dpi + kJobDpi - 1) / kJobDpi), 3};
}

bool drawPage(const PageInfo& page, unsigned dpi, PictureSink& sink, PageView view) {
  const PictureSize size = pageSize(page, dpi);
  if (size.empty()) return true;
  const uint32_t w = page.sourceWidth, h = page.imageRows;
  const bool turned = view == PageView::kSheet && page.turned();
  const uint8_t bits = page.colorDepth == 1 ? 4 : 1;
  const uint64_t full = bits == 4 ? 15 : 1;
  // First page column of every picture column, and one past the last.
  std::vector<uint32_t> edge(size.width + 1);
  for (uint32_t x = 0; x <= size.width; ++x) {
    // At 75 dpi a picture column covers 8 page columns, and the clamp shortens the last. At 400
    // dpi the edges run 0, 1, 3, 4, 6, so widths alternate between 1 and 2.
    edge[x] = static_cast<uint32_t>(std::min<uint64_t>(w, uint64_t{x} * kJobDpi / dpi));
  }
  std::vector<uint64_t> sums(std::size_t{size.width} * 3);
  std::vector<uint8_t> out(std::size_t{size.width} * 3);
  const PlaneImage& c = page.planes[kPlaneC];
  const PlaneImage& m = page.planes[kPlaneM];
  const PlaneImage& yl = page.planes[kPlaneY];
  const PlaneImage& k = page.planes[kPlaneK];
  WhiteStretch white(sink);
  for (uint32_t oy = 0; oy < size.height; ++oy) {
    // The picture row's page rows, as the stream has them: a turned page's
    // are counted from the image's last row up.
    uint32_t top = static_cast<uint32_t>(uint64_t{oy} * kJobDpi / dpi);
    uint32_t bottom =
        static_cast<uint32_t>(std::min<uint64_t>(h, uint64_t{oy + 1} * kJobDpi / dpi));
    if (turned) {
      // For h = 6600 at 75 dpi, picture row 0 covers page rows 0 to 7, which become 6592 to 6599.
      // The new top is held in first because bottom still needs the old top. Columns are not
      // mirrored.
      const uint32_t first = h - bottom;
      bottom = h - top;
      top = first;
    }
    // A picture row no block gave a row to stays white paper.
    const uint32_t next = std::min(
        {c.nextGivenRow(top), m.nextGivenRow(top), yl.nextGivenRow(top), k.nextGivenRow(top)});
    if (next >= bottom) {
      white.add();
      continue;
    }
    std::fill(sums.begin(), sums.end(), 0);
    uint32_t paperRows = 0;
    for (uint32_t y = top; y < bottom; ++y) {
      const auto rc = c.row(y), rm = m.row(y), ry = yl.row(y), rk = k.row(y);
      if (rc.empty() && rm.empty() && ry.empty() && rk.empty()) {
        // Rows without any plane are only counted here; their white is added in one step when the
        // averages are formed.
        ++paperRows;
        continue;
      }
      for (uint32_t ox = 0; ox < size.width; ++ox) {
        uint64_t r = 0, g = 0, b = 0;
        for (uint32_t x = edge[ox]; x < edge[ox + 1]; ++x) {
          // Black scales what the colour ink lets through. At 4 bits, cyan 5 and black 3 give red
          // (15 - 5) * (15 - 3) = 120 of at most 225.
          const uint64_t paper = full - level(rk, x, bits);
          r += (full - level(rc, x, bits)) * paper;
          g += (full - level(rm, x, bits)) * paper;
          b += (full - level(ry, x, bits)) * paper;
        }
        sums[3 * ox] += r;
        sums[3 * ox + 1] += g;
        sums[3 * ox + 2] += b;
      }
    }
    for (uint32_t ox = 0; ox < size.width; ++ox) {
      const uint64_t columns = edge[ox + 1] - edge[ox];
      const uint64_t paper = full * full * columns * paperRows;
      // The sum a wholly white pixel would reach; adding half of it rounds to nearest. For an 8 by
      // 8 block at 1 bit it is 64: with 16 cyan dots and no black, red is (255 * 48 + 32) / 64 =
      // 191.
      const uint64_t scale = columns * (bottom - top) * full * full;
      for (int ch = 0; ch < 3; ++ch) {
        const uint64_t sum = sums[3 * ox + ch] + paper;
        out[3 * ox + ch] = static_cast<uint8_t>((255 * sum + scale / 2) / scale);
      }
    }
    if (!white.flush() || !sink.row(out)) return false;
  }
  return white.flush();
}

Picture renderPage(const PageInfo& page, unsigned dpi, PageView view) {
  const PictureSize size = pageSize(page, dpi);
  if (size.empty()) return {};
  MemorySink sink(size);
  // The result can be ignored because MemorySink does not refuse rows.
  drawPage(page, dpi, sink, view);
  return sink.take();
}

PictureSize planeSize(const PlaneImage& plane, uint32_t rows) {
  if (plane.width == 0 || rows == 0) return {};
  return {plane.width, rows, 1};
}

bool drawPlane(const PlaneImage& plane, uint32_t rows, PictureSink& sink, bool turned) {
  if (planeSize(plane, rows).empty()) return true;
  std::vector<uint8_t> out(plane.width);
  const unsigned full = plane.bitsPerPixel == 4 ? 15 : 1;
  const auto draw = [&](uint32_t y) {
    const auto r = plane.row(y);
    for (uint32_t x = 0; x < plane.width; ++x) {
      // Exposure is scaled to 0..255 and inverted: 5 of 15 gives 255 - 85 = 170, and a 1-bit dot
      // gives 0.
      out[x] =
          static_cast<uint8_t>(255 - (255 * level(r, x, plane.bitsPerPixel) + full / 2) / full);
    }
    return sink.row(out);
  };
  // nextGivenRow only looks towards higher rows, so the bottom-up order tests row by row and lets
  // WhiteStretch gather the gaps.
  if (turned) {
    WhiteStretch white(sink);
    for (uint32_t y = rows; y-- > 0;) {
      if (!plane.rowGiven(y)) {
        white.add();
      } else if (!white.flush() || !draw(y)) {
        return false;
      }
    }
    return white.flush();
  }
  uint32_t y = 0;
  while (y < rows) {
    // The clamp turns kNoRow into the end of the picture. With 100 rows, of which 20 to 29 are
    // given, the sink gets 20 white rows, 10 drawn ones and 70 white.
    const uint32_t next = std::min(plane.nextGivenRow(y), rows);
    if (next > y) {
      if (!sink.whiteRows(next - y)) return false;
      y = next;
      continue;
    }
    if (!draw(y++)) return false;
  }
  return true;
}

Picture renderPlane(const PlaneImage& plane, uint32_t rows, bool turned) {
  const PictureSize size = planeSize(plane, rows);
  if (size.empty()) return {};
  MemorySink sink(size);
  drawPlane(plane, rows, sink, turned);
  return sink.take();
}

}  // namespace qv
