#include "inspect/plane_rows.h"

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "compress/level_decoder.h"
#include "compress/unit_decoder.h"
#include "inspect/fault.h"
#include "output/image_format.h"

namespace qv {
namespace {

// Dots set (1 bit) or the sum of the exposures (4 bits) of a decoded row.
uint64_t rowInk(std::span<const uint8_t> row, uint8_t bitsPerPixel) {
  uint64_t ink = 0;
  if (bitsPerPixel == 4) {
    for (uint8_t b : row) ink += (b >> 4) + (b & 15);
  } else {
    for (uint8_t b : row) ink += static_cast<unsigned>(std::popcount(b));
  }
  return ink;
}

// Makes room for page rows below end in the plane, within the page limit.
bool growPlane(PageInfo& page, PlaneImage& plane, uint32_t end, std::size_t at,
               uint64_t maxPageBytes, InspectError& error) {
  const uint32_t stored = plane.storedRows();
  if (end <= stored) return true;
  const uint32_t rows = std::max<uint32_t>(end, page.sourceHeight);
  uint64_t total = 0;
  for (const PlaneImage& q : page.planes) {
    if (&q != &plane) total += q.data.size() + q.given.size();
  }
  total += uint64_t{rows} * (plane.rowBytes + 1);
  if (total > maxPageBytes) {
    return fail(error, at,
                "the page's planes need " + std::to_string(total) +
                    " bytes, more than the limit of " + std::to_string(maxPageBytes));
  }
  plane.data.resize(std::size_t{rows} * plane.rowBytes);
  plane.given.resize(rows);
  return true;
}

}  // namespace

char planeLetter(int plane) {
  static constexpr char kLetters[] = {'K', 'C', 'M', 'Y'};
  return plane >= 0 && plane < kPlaneCount ? kLetters[plane] : '?';
}

unsigned PlaneImage::pixel(uint32_t x, uint32_t y) const {
  const std::span<const uint8_t> r = row(y);
  if (r.empty() || x >= width) return 0;
  if (bitsPerPixel == 4) return (x % 2 == 0 ? r[x / 2] >> 4 : r[x / 2]) & 0x0F;
  return (r[x / 8] >> (7 - x % 8)) & 1;
}

bool decodeBlockRows(PageInfo& page, const BlockRequest& block, const BlockLayout& layout,
                     std::size_t at, std::size_t base, uint64_t maxPageBytes, InspectError& error) {
  PlaneImage& plane = page.planes[block.plane];
  if (!growPlane(page, plane, block.start + block.rows, at, maxPageBytes, error)) return false;
  const UnitCoderParams& params = image::kPlaneCodings[block.plane].unit;
  for (std::size_t i = 0; i < layout.rows.size(); ++i) {
    const BlockRow& r = layout.rows[i];
    const uint32_t y = block.start + static_cast<uint32_t>(i);
    if (plane.given[y]) {
      return fail(error, base + r.offset - 2,
                  "page row " + std::to_string(y) + " of plane " + planeLetter(block.plane) +
                      " given twice");
    }
    const std::span<uint8_t> row(plane.data.data() + std::size_t{y} * plane.rowBytes,
                                 plane.rowBytes);
    const DecodeResult d = plane.bitsPerPixel == 4 ? decodeLevelRow(r.coded, row)
                                                   : decodeUnitRow(r.coded, row, params);
    if (!d.ok) {
      std::fill(row.begin(), row.end(), uint8_t{0});
      return fail(error, base + r.offset + d.offset,
                  "page row " + std::to_string(y) + " of plane " + planeLetter(block.plane) + ": " +
                      std::string(d.error));
    }
    plane.given[y] = 1;
    ++plane.rowsGiven;
    const uint64_t ink = rowInk(row, plane.bitsPerPixel);
    plane.ink += ink;
    if (ink) ++plane.inkedRows;
  }
  ++plane.blocks;
  return true;
}

void finishPage(PageInfo& p) {
  uint32_t rows = p.sourceHeight;
  for (const PlaneImage& plane : p.planes) {
    for (uint32_t y = plane.storedRows(); y > rows; --y) {
      if (plane.rowGiven(y - 1)) {
        rows = y;
        break;
      }
    }
  }
  p.imageRows = rows;
  for (PlaneImage& plane : p.planes) {
    const double full = (plane.bitsPerPixel == 4 ? 15.0 : 1.0) * plane.width * rows;
    plane.coverage = full > 0 ? 100.0 * static_cast<double>(plane.ink) / full : 0.0;
  }
}

void dropPlanes(PageInfo& page) {
  for (PlaneImage& plane : page.planes) {
    std::vector<uint8_t>().swap(plane.data);
    std::vector<uint8_t>().swap(plane.given);
  }
}

}  // namespace qv
