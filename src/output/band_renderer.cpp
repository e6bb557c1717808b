/*
 * Renders one band of RGB rows into coded image blocks on the job's output. renderBand cuts the
 * stream's row sets into units for the pool, which converts, halftones and codes them, then takes
 * the units back in the order it submitted them and copies their rows into four Blocks, one per
 * plane. Blocks and output are touched by the calling thread alone, so they need no lock. The
 * device's work areas, pool and output must be set up first.
 */
#include "output/band_renderer.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "color/color_table.h"
#include "color/convert_row.h"
#include "halftone/halftone_row.h"
#include "output/image_format.h"
#include "output/page.h"
#include "output/render_pool.h"
#include "output/stream_writer.h"

namespace qv {
namespace {

void putBe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// One plane's image block under construction, for the length of one band.
struct Block {
  uint8_t* data = nullptr;
  int plane = 0;
  uint32_t firstRow = 0;
  uint32_t rows = 0;
  // append() moves position and left by the same amount, so their sum stays kBlockBytes.
  uint32_t position = image::kHeaderBytes;
  uint32_t left = image::kBlockRoom;
  uint8_t checksum = 0;

  // Writes the header fields that hold for the whole band; send() adds the row count and length.
  // The memset also zeroes header bytes 12 and 13, which the sum in send() leaves out.
  void prepare(uint32_t rowBytes, bool fine) {
    const image::BlockCoding coding = image::blockCoding(plane, fine);
    std::memset(data, 0, image::kHeaderBytes);
    data[image::kSchemeAt] = coding.scheme;
    data[image::kPeriodAt] = coding.period;
    data[image::kUnitBitsAt] = coding.unitBits;
    putBe16(data + image::kRowBytesAt, rowBytes);
    reset();
  }

  void reset() {
    rows = 0;
    position = image::kHeaderBytes;
    left = image::kBlockRoom;
    checksum = 0;
  }

  // Needs at least one row. A single 5-byte row is padded to 8 and takes 12 bytes of left, so
  // length is 14 + 12 + 3 = 29.
  void send(OutputStream& out) {
    // header, entries, terminator, checksum
    const uint32_t length = image::kBlockRoom + image::kMinBlockBytes - left;
    writeStartLine(out, firstRow);
    writeBlockHeight(out, rows);
    writeCompressMode(out, image::kCompressMode);
    writeVendorParam(out, static_cast<uint32_t>(plane));
    writeReadImage(out);

    putBe16(data + image::kRowCountAt, rows);
    data[position] = data[position + 1] = 0;
    putBe16(data + image::kLengthAt, length >> 16);
    putBe16(data + image::kLengthAt + 2, length);
    // Row entries were summed as they arrived and the terminator is zero, so just the header is
    // still to add.
    uint8_t sum = checksum;
    for (std::size_t i = 0; i < image::kLengthAt + 4; ++i)
      sum = static_cast<uint8_t>(sum + data[i]);
    data[position + 2] = static_cast<uint8_t>(0u - sum);
    writeEmbeddedData(out, length, data);
    reset();
  }

  // Appends a row the coder has already coded, with the sum of its bytes.
  void append(OutputStream& out, const uint8_t* coded, uint32_t n, uint8_t sum, uint32_t pageRow) {
    // A block states its first row and a count, so its rows must be consecutive; assemble ends it
    // at the plane's first row without ink.
    if (rows == 0) firstRow = pageRow;
    uint8_t* entry = data + position;
    std::memcpy(entry + 2, coded, n);
    const uint32_t padded = (n + 3) & ~3u;
    std::memset(entry + 2 + n, 0, padded - n);
    putBe16(entry, n);
    putBe16(entry + 2 + padded, n);
    // The length stands in the entry twice: n = 300 (0x012C) adds 2 * 1 + 2 * 44 = 90. Padding
    // adds nothing.
    checksum = static_cast<uint8_t>(checksum + sum + 2 * (n >> 8) + 2 * (n & 0xFF));
    position += padded + image::kEntryLengthBytes;
    left -= padded + image::kEntryLengthBytes;
    ++rows;
    if (left <= image::kSendThreshold) send(out);
  }
};

}  // namespace

std::size_t codedRowRoom(uint32_t rowBytes, bool fine) {
  if (fine) return rowBytes + 8;  // the level coder writes nothing past its result
  // One slot size serves all planes, so the neediest plane decides.
  std::size_t room = 0;
  for (const image::PlaneCoding& p : image::kPlaneCodings) {
    room = std::max<std::size_t>(room, unitCoderRoom(rowBytes, p.unit));
  }
  return (room + 7) & ~std::size_t{7};
}

void renderBand(DeviceContext& d, const BandDescriptor& band, const BandRect& pageRect,
                RowStream& stream) {
  OutputStream& out = *d.out;
  ColorParams& cp = d.color;
  flushOutput(out);

  const int32_t width = band.width;
  const uint32_t firstRow = static_cast<uint16_t>(pageRect.top);

  loadColorTable(cp, d.colorTableLoaded, d.tonerSave, d.mediaType);

  const bool fine = cp.fineMode == 1;
  const bool color = cp.isColor == 1;
  // A width of 4961 becomes 4992 pixels and 624 bytes at 1 bit, or 4968 pixels and 2484 bytes at 4
  // bits.
  const uint32_t paddedWidth = image::paddedWidth(static_cast<uint32_t>(width), fine);
  const uint32_t rowBytes = image::planeRowBytes(paddedWidth, fine);

  Block blocks[4];
  // Queued tasks keep a pointer to this local, so no path may leave the function while a unit is
  // in flight.
  RowRendering how;
  how.color = &cp;
  how.dither = d.dither;
  how.width = width;
  how.column = pageRect.left;
  how.planeRowBytes = rowBytes;
  // Only a permission: the pool still samples each unit's first row before it converts pixel by
  // pixel.
  how.pixelByPixel = d.dither && convertsPixelByPixel(cp) && dotsPerPixel(*d.dither, cp);
  for (int i = 0; i < 4; ++i) {
    blocks[i].data = d.bandWorkArea + image::kPlaneRowAreaBytes + i * image::kBlockBytes;
    // Index i follows kBlockOrder (C, M, Y, K), the order in which the pool lays out its plane
    // rows; the two must agree.
    blocks[i].plane = image::kBlockOrder[i];
    blocks[i].prepare(rowBytes, fine);
    how.coders[i] = image::rowCoder(blocks[i].plane, fine);
    how.inkFlags[i] = image::kPlaneCodings[blocks[i].plane].inkFlag;
  }

  if (d.imageOpen == 0) {
    d.imageOpen = 1;
    writeColorMapping(out, 0);
    writeColorDepth(out, fine ? image::kDepth4Bit : image::kDepth1Bit);
    writeSourceWidth(out, paddedWidth);
    writeSourceHeight(out, static_cast<uint16_t>(d.imageRows));
    writeDestinationSize(out, paddedWidth, static_cast<uint16_t>(d.imageRows));
    const image::PlaneTable table = image::planeCodingTable(color, fine);
    writeVendorParamArray(out, table.values, image::kPlaneTableSize);
    writePageCopies(out, pageCopyCount(d));
    writeBeginImage(out);
  }

  // Rows leave in page-row order, whichever worker rendered them. A row without
  // ink ends every plane's block; an inked plane takes the row, an uninked one
  // ends its block.
  RenderPool& pool = *d.pool;
  const std::size_t slot = pool.slotBytes();
  auto assemble = [&](const RenderUnit& u) {
    for (uint32_t i = 0; i < u.rows; ++i) {
      const uint8_t ink = u.ink[i];
      for (int p = 0; p < 4; ++p) {
        Block& b = blocks[p];
        if (ink & how.inkFlags[p]) {
          const std::size_t at = std::size_t{i} * 4 + static_cast<std::size_t>(p);
          b.append(out, u.codedRow(i, p, slot), u.lengths[at], u.sums[at], u.pageRow + i);
        } else if (b.rows > 0) {
          b.send(out);
        }
      }
    }
  };

  // Sets of rows come from the stream and are cut into bands of at most
  // the pool's unit rows for the workers; a set goes back to the stream once all of its
  // rows have left.
  struct EndStream {
    RowStream& stream;
    // Runs on every way out, after the early return has waited for the workers, so none still
    // reads the stream's rows.
    ~EndStream() { stream.end(); }
  } endStream{stream};
  std::deque<RenderUnit*> inFlight;
  int nextUnit = 0;
  RowStream::Rows set;
  uint32_t setAt = 0;  // the set's next row to hand to a worker
  std::size_t setsOut = 0;
  bool streamDone = false;
  for (;;) {
    if (!out.failed() && inFlight.size() < static_cast<std::size_t>(pool.units())) {
      if (setAt < set.count) {
        RenderUnit& u = pool.unit(nextUnit);
        // Units are taken and retired in the same circular order, so with fewer than units() in
        // flight this one is free.
        nextUnit = (nextUnit + 1) % pool.units();
        const uint32_t rows = std::min(pool.unitRows(), set.count - setAt);
        const std::ptrdiff_t skip = set.step * static_cast<std::ptrdiff_t>(setAt);
        u.first = set.first ? set.first + skip : nullptr;
        u.fd = set.fd;
        u.at = set.at + skip;
        u.step = set.step;
        u.rows = rows;
        u.pageRow = firstRow + set.offset + setAt;
        setAt += rows;
        // With 8 rows a unit, a set of 20 gives units of 8, 8 and 4, and the third is marked.
        u.endsSet = setAt == set.count;
        pool.submit(u, how);
        inFlight.push_back(&u);
        continue;
      }
      if (!streamDone && setsOut < stream.capacity()) {
        // The old set may be overwritten: its units hold their own copies of pointer, file and
        // offsets.
        set = stream.next();
        setAt = 0;
        if (set.count == 0) {
          streamDone = true;
        } else {
          ++setsOut;
        }
        continue;
      }
    }
    if (inFlight.empty()) break;
    if (stream.stopped() || out.failed()) {
      // The job ends here: the workers finish what they have, nothing more is written.
      for (RenderUnit* u : inFlight) pool.wait(*u);
      return;
    }
    RenderUnit& u = *inFlight.front();
    pool.wait(u);
    assemble(u);
    inFlight.pop_front();
    if (u.endsSet) {
      stream.release();
      --setsOut;
    }
  }
  // A stop or failure with nothing in flight leaves the loop by the break, so it is checked again
  // before anything is sent.
  if (stream.stopped() || out.failed()) return;

  // Blocks never span bands: the next band prepares the same memory anew.
  for (Block& b : blocks) {
    if (b.rows > 0) b.send(out);
  }
  flushOutput(out);
}

}  // namespace qv
