/*
 * Decodes the coded rows of image blocks into page planes and answers which page rows a plane
 * holds. addBlock checks the page limit through reach, then decodes row by row, marking each in a
 * bitmap that exposes repeats and adding up the ink. Decoded bytes stay in arrival order, and a
 * RowRun maps them to page rows. The lookups in PlaneImage search the runs by first row, so they
 * need endPage or abandonPage to have sorted them. Both of these also clear the per-page state for
 * the next page.
 */
#include "inspect/plane_rows.h"

#include <algorithm>
#include <bit>
#include <string>

#include "compress/level_decoder.h"
#include "compress/unit_decoder.h"
#include "inspect/fault.h"
#include "output/image_format.h"

namespace qv {
namespace {

// A row's bit is at word y / 64 within its plane's share, so rows must stay below kGivenWords *
// 64; a larger one would land in the next plane's words.
constexpr std::size_t kGivenWords = kMaxPageRows / 64;  // of one plane's bits

// Dots set (1 bit) or the sum of the exposures (4 bits) of a decoded row.
uint64_t rowInk(std::span<const uint8_t> row, uint8_t bitsPerPixel) {
  uint64_t ink = 0;
  if (bitsPerPixel == 4) {
    // A byte holds two exposures: 0xF3 adds 15 + 3 = 18.
    for (uint8_t b : row) ink += (b >> 4) + (b & 15);
  } else {
    for (uint8_t b : row) ink += static_cast<unsigned>(std::popcount(b));
  }
  return ink;
}

// The first run that starts below page row y.
std::vector<RowRun>::const_iterator runAfter(const std::vector<RowRun>& runs, uint32_t y) {
  // The binary search needs runs sorted by first row, which holds only after sortRuns.
  return std::upper_bound(runs.begin(), runs.end(), y,
                          [](uint32_t row, const RowRun& r) { return row < r.first; });
}

bool holds(const RowRun& r, uint32_t y) {
  // Testing y against first before subtracting avoids unsigned wrap, and no first + count is
  // formed that could overflow.
  return y >= r.first && y - r.first < r.count;
}

// The run holding page row y, or the end.
std::vector<RowRun>::const_iterator runOf(const std::vector<RowRun>& runs, uint32_t y) {
  // Runs do not overlap, since a repeated row is refused, so only the run just before the
  // insertion point can hold y. With runs of 5 rows at 10 and at 40, y = 12 is found in the first;
  // y = 20 is not, because 20 - 10 is not below 5.
  const auto it = runAfter(runs, y);
  return it != runs.begin() && holds(*std::prev(it), y) ? std::prev(it) : runs.end();
}

// Only the run records move. The row bytes stay put, as each run's stored index still points at
// them.
void sortRuns(PageInfo& page) {
  for (PlaneImage& plane : page.planes) {
    std::sort(plane.runs.begin(), plane.runs.end(),
              [](const RowRun& a, const RowRun& b) { return a.first < b.first; });
  }
}

}  // namespace

char planeLetter(int plane) {
  static constexpr char kLetters[] = {'K', 'C', 'M', 'Y'};
  return plane >= 0 && plane < kPlaneCount ? kLetters[plane] : '?';
}

// An empty span means the row was not given or its bytes are not stored; drawing code reads that
// as no ink. For a run with first 100 and stored 20, page row 103 starts at byte (20 + 3) *
// rowBytes.
std::span<const uint8_t> PlaneImage::row(uint32_t y) const {
  const auto it = runOf(runs, y);
  if (it == runs.end()) return {};
  const std::size_t at = (std::size_t{it->stored} + (y - it->first)) * rowBytes;
  if (at + rowBytes > data.size()) return {};
  return {data.data() + at, rowBytes};
}

bool PlaneImage::rowGiven(uint32_t y) const {
  return runOf(runs, y) != runs.end();
}

// Callers take the minimum of this over several planes or against a row count, so kNoRow has to
// compare above real rows.
uint32_t PlaneImage::nextGivenRow(uint32_t y) const {
  if (runOf(runs, y) != runs.end()) return y;
  const auto it = runAfter(runs, y);
  return it == runs.end() ? kNoRow : it->first;
}

unsigned PlaneImage::pixel(uint32_t x, uint32_t y) const {
  const std::span<const uint8_t> r = row(y);
  if (r.empty() || x >= width) return 0;
  // The left pixel is in the high bits: at 4 bits, x = 5 is the low half of byte 2; at 1 bit, x =
  // 10 is byte 1 shifted right by 5.
  if (bitsPerPixel == 4) return (x % 2 == 0 ? r[x / 2] >> 4 : r[x / 2]) & 0x0F;
  return (r[x / 8] >> (7 - x % 8)) & 1;
}

uint64_t* PlaneStore::givenBits(int plane) {
  return given_.data() + static_cast<std::size_t>(plane) * kGivenWords;
}

// A plane given rows spans them and SourceHeight as a whole image would; the
// page's planes, counted so, stay within the limit.
bool PlaneStore::reach(const PageInfo& page, int plane, uint32_t end, std::size_t at,
                       InspectError& error) {
  // A plane without rows costs nothing; one with rows counts at least SourceHeight rows.
  auto span = [&](uint32_t reached) {
    return reached == 0 ? 0 : std::max<uint32_t>(reached, page.sourceHeight);
  };
  // Skipped while the block ends within the rows already counted. With a SourceHeight of 6600, a
  // first block ending at row 100 is charged for 6600 rows, and later blocks of that plane up to
  // there change nothing.
  if (end > span(reached_[plane])) {
    uint64_t total = 0;
    for (int n = 0; n < kPlaneCount; ++n) {
      total += uint64_t{span(n == plane ? end : reached_[n])} * (page.planes[n].rowBytes + 1);
    }
    if (total > maxPageBytes_) {
      return fail(error, at,
                  "the page's planes need " + std::to_string(total) +
                      " bytes, more than the limit of " + std::to_string(maxPageBytes_));
    }
  }
  reached_[plane] = std::max(reached_[plane], end);
  return true;
}

bool PlaneStore::addBlock(PageInfo& page, const BlockRequest& block, const BlockLayout& layout,
                          std::size_t at, std::size_t base, InspectError& error) {
  PlaneImage& plane = page.planes[block.plane];
  // The limit is tested before the bitmap, the run or the row storage is touched, so a refused
  // block leaves the plane unchanged.
  if (!reach(page, block.plane, block.start + block.rows, at, error)) return false;
  if (given_.empty()) given_.resize(kPlaneCount * kGivenWords);
  // Recorded before any bit is set, so forgetPage also clears the bits of a block that fails
  // halfway.
  pageBlocks_.push_back(block);
  uint64_t* given = givenBits(block.plane);

  // Stored rows go after those of the plane's earlier blocks; the run says
  // where they lie on the page and grows with every row decoded.
  RowRun* run = nullptr;
  if (store_) {
    const std::size_t stored = plane.data.size() / plane.rowBytes;
    plane.runs.push_back(RowRun{block.start, 0, static_cast<uint32_t>(stored)});
    // The pointer stays valid because no other run is added before this call returns.
    run = &plane.runs.back();
    // Room for the whole block is made at once, so layout.rows must not hold more than block.rows
    // entries.
    plane.data.resize((stored + block.rows) * plane.rowBytes);
  } else {
    scratch_.resize(plane.rowBytes);
  }
  // Trims storage to the rows that decoded. If row 40 of a 100-row block fails, rows 0 to 39 stay
  // and the other 60 are cut; a block failing at its first row leaves no run.
  auto keepDecoded = [&] {
    if (!run) return;
    plane.data.resize((std::size_t{run->stored} + run->count) * plane.rowBytes);
    if (run->count == 0) plane.runs.pop_back();
  };
  const UnitCoderParams& params = image::kPlaneCodings[block.plane].unit;
  for (std::size_t i = 0; i < layout.rows.size(); ++i) {
    const BlockRow& r = layout.rows[i];
    const uint32_t y = block.start + static_cast<uint32_t>(i);
    if (given[y / 64] >> (y % 64) & 1) {
      keepDecoded();
      return fail(error, base + r.offset - 2,
                  "page row " + std::to_string(y) + " of plane " + planeLetter(block.plane) +
                      " given twice");
    }
    const std::span<uint8_t> row =
        run ? std::span<uint8_t>(plane.data)
                  .subspan((run->stored + i) * plane.rowBytes, plane.rowBytes)
            : std::span<uint8_t>(scratch_);
    const DecodeResult d = plane.bitsPerPixel == 4 ? decodeLevelRow(r.coded, row)
                                                   : decodeUnitRow(r.coded, row, params);
    if (!d.ok) {
      keepDecoded();
      return fail(error, base + r.offset + d.offset,
                  "page row " + std::to_string(y) + " of plane " + planeLetter(block.plane) + ": " +
                      std::string(d.error));
    }
    // The bit and the counters change only after a successful decode, so a faulty row is not
    // counted as given.
    given[y / 64] |= uint64_t{1} << (y % 64);
    if (run) ++run->count;
    ++plane.rowsGiven;
    const uint64_t ink = rowInk(row, plane.bitsPerPixel);
    plane.ink += ink;
    if (ink) ++plane.inkedRows;
  }
  ++plane.blocks;
  return true;
}

// Clearing goes by the page's blocks, so its cost follows the rows they announce and not the size
// of the bitmap.
void PlaneStore::forgetPage() {
  for (const BlockRequest& b : pageBlocks_) {
    uint64_t* given = givenBits(b.plane);
    for (uint32_t y = b.start; y < b.start + b.rows; ++y) {
      given[y / 64] &= ~(uint64_t{1} << (y % 64));
    }
  }
  pageBlocks_.clear();
  reached_ = {};
}

void PlaneStore::endPage(PageInfo& p) {
  sortRuns(p);
  uint32_t rows = p.sourceHeight;
  // Rows can lie below SourceHeight, so the image extends to the furthest one. This must be read
  // before forgetPage resets reached_.
  for (uint32_t reached : reached_) rows = std::max(rows, reached);
  p.imageRows = rows;
  for (PlaneImage& plane : p.planes) {
    // Full ink is 1 per pixel at 1 bit and 15 at 4 bits. A 1-bit plane of 4800 by 6600 has
    // 31,680,000 dots, so an ink of 1,584,000 is 5 percent.
    const double full = (plane.bitsPerPixel == 4 ? 15.0 : 1.0) * plane.width * rows;
    plane.coverage = full > 0 ? 100.0 * static_cast<double>(plane.ink) / full : 0.0;
  }
  forgetPage();
}

// Leaves imageRows and coverage as they were; only endPage works them out.
void PlaneStore::abandonPage(PageInfo& page) {
  sortRuns(page);
  forgetPage();
}

}  // namespace qv
