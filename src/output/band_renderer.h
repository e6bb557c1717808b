#pragma once
#include "output/device_context.h"

namespace qv {

struct BandRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// Where the renderer takes a band's rows from, a few at a time, so that the
// rendering of the first rows overlaps the reading of the last.
class RowStream {
 public:
  struct Rows {
    const uint8_t* first = nullptr;  // the first row to render; null: rows in a file
    std::ptrdiff_t step = 0;         // bytes to the next row to render
    uint32_t count = 0;              // 0: the band is done, or the job must stop
    uint32_t offset = 0;             // band row of the first row
    int fd = -1;                     // without first: the rows lie one after the
    int64_t at = 0;                  // other in this file from this offset on
  };
  virtual ~RowStream() = default;
  // The band's next rows, in the order they print. Rows no set covers are
  // white (the stream may leave out white rows at the band's start).
  virtual Rows next() = 0;
  // The oldest rows handed out are no longer read.
  virtual void release() = 0;
  // Sets of rows that may be out (handed out, not yet released) at once.
  virtual uint32_t capacity() const = 0;
  // next() stopped early: the job ends at its next safe point.
  virtual bool stopped() const = 0;
  // The renderer takes no more rows of this band, however it ended.
  virtual void end() {}
};

// Converts, halftones and codes every row of the band on the job's workers and
// sends each plane's inked rows in image blocks, in page-row order; opens the
// page's image at its first band. band gives the row width; pageRect the
// band's place on the page.
void renderBand(DeviceContext& device, const BandDescriptor& band, const BandRect& pageRect,
                RowStream& rows);

// Bytes a coded plane row of rowBytes bytes may take, scratch included.
std::size_t codedRowRoom(uint32_t rowBytes, bool fine);

}  // namespace qv
