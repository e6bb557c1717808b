#include "inspect/preview.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <span>

namespace qv {
namespace {

// Exposure 0..levels of the pixel at x in a decoded row (empty: no ink).
inline unsigned level(std::span<const uint8_t> row, uint32_t x, uint8_t bitsPerPixel) {
  if (row.empty()) return 0;
  if (bitsPerPixel == 4) return (x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2]) & 0x0F;
  return (row[x / 8] >> (7 - x % 8)) & 1;
}

}  // namespace

Picture renderPage(const PageInfo& page, unsigned dpi) {
  Picture pic;
  const uint32_t w = page.sourceWidth, h = page.imageRows;
  if (!page.hasImage || w == 0 || h == 0 || dpi == 0 || dpi > kJobDpi) return pic;
  pic.channels = 3;
  pic.width = static_cast<uint32_t>((uint64_t{w} * dpi + kJobDpi - 1) / kJobDpi);
  pic.height = static_cast<uint32_t>((uint64_t{h} * dpi + kJobDpi - 1) / kJobDpi);
  pic.pixels.assign(std::size_t{pic.width} * pic.height * 3, 255);

  const uint8_t bits = page.colorDepth == 1 ? 4 : 1;
  const uint64_t full = bits == 4 ? 15 : 1;
  // First page column of every picture column, and one past the last.
  std::vector<uint32_t> edge(pic.width + 1);
  for (uint32_t x = 0; x <= pic.width; ++x) {
    edge[x] = static_cast<uint32_t>(std::min<uint64_t>(w, uint64_t{x} * kJobDpi / dpi));
  }
  std::vector<uint64_t> sums(std::size_t{pic.width} * 3);
  const PlaneImage& c = page.planes[kPlaneC];
  const PlaneImage& m = page.planes[kPlaneM];
  const PlaneImage& yl = page.planes[kPlaneY];
  const PlaneImage& k = page.planes[kPlaneK];
  for (uint32_t oy = 0; oy < pic.height; ++oy) {
    const uint32_t top = static_cast<uint32_t>(uint64_t{oy} * kJobDpi / dpi);
    const uint32_t bottom =
        static_cast<uint32_t>(std::min<uint64_t>(h, uint64_t{oy + 1} * kJobDpi / dpi));
    std::fill(sums.begin(), sums.end(), 0);
    bool inked = false;
    for (uint32_t y = top; y < bottom; ++y) {
      const auto rc = c.row(y), rm = m.row(y), ry = yl.row(y), rk = k.row(y);
      const bool white = rc.empty() && rm.empty() && ry.empty() && rk.empty();
      inked = inked || !white;
      for (uint32_t ox = 0; ox < pic.width; ++ox) {
        uint64_t r = 0, g = 0, b = 0;
        if (white) {
          r = g = b = full * full * (edge[ox + 1] - edge[ox]);
        } else {
          for (uint32_t x = edge[ox]; x < edge[ox + 1]; ++x) {
            const uint64_t paper = full - level(rk, x, bits);
            r += (full - level(rc, x, bits)) * paper;
            g += (full - level(rm, x, bits)) * paper;
            b += (full - level(ry, x, bits)) * paper;
          }
        }
        sums[3 * ox] += r;
        sums[3 * ox + 1] += g;
        sums[3 * ox + 2] += b;
      }
    }
    if (!inked) continue;  // stays white paper
    uint8_t* out = pic.pixels.data() + std::size_t{oy} * pic.width * 3;
    for (uint32_t ox = 0; ox < pic.width; ++ox) {
      const uint64_t scale = uint64_t{edge[ox + 1] - edge[ox]} * (bottom - top) * full * full;
      for (int ch = 0; ch < 3; ++ch) {
        out[3 * ox + ch] = static_cast<uint8_t>((255 * sums[3 * ox + ch] + scale / 2) / scale);
      }
    }
  }
  return pic;
}

Picture renderPlane(const PlaneImage& plane, uint32_t rows) {
  Picture pic;
  if (plane.width == 0 || rows == 0) return pic;
  pic.channels = 1;
  pic.width = plane.width;
  pic.height = rows;
  pic.pixels.assign(std::size_t{pic.width} * pic.height, 255);
  const unsigned full = plane.bitsPerPixel == 4 ? 15 : 1;
  for (uint32_t y = 0; y < rows; ++y) {
    const auto r = plane.row(y);
    if (r.empty()) continue;
    uint8_t* out = pic.pixels.data() + std::size_t{y} * pic.width;
    for (uint32_t x = 0; x < pic.width; ++x) {
      out[x] =
          static_cast<uint8_t>(255 - (255 * level(r, x, plane.bitsPerPixel) + full / 2) / full);
    }
  }
  return pic;
}

bool writePng(const std::string& path, const Picture& picture, std::string& error) {
  if (picture.width == 0 || picture.height == 0) {
    error = "empty picture";
    return false;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = picture.width;
  image.height = picture.height;
  image.format = picture.channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  const int ok =
      png_image_write_to_file(&image, path.c_str(), 0, picture.pixels.data(),
                              static_cast<png_int_32>(picture.width * picture.channels), nullptr);
  if (!ok) error = image.message;
  png_image_free(&image);
  return ok != 0;
}

}  // namespace qv
