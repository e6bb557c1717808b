#include "output/band_renderer.h"

#include <cstring>

#include "color/color_table.h"
#include "color/convert_row.h"
#include "halftone/halftone_row.h"
#include "output/image_format.h"
#include "output/page.h"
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
  RowCoder coder = nullptr;
  uint32_t firstRow = 0;
  uint32_t rows = 0;
  uint32_t position = image::kHeaderBytes;
  uint32_t left = image::kBlockRoom;
  uint8_t checksum = 0;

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
    uint8_t sum = checksum;
    for (std::size_t i = 0; i < image::kLengthAt + 4; ++i)
      sum = static_cast<uint8_t>(sum + data[i]);
    data[position + 2] = static_cast<uint8_t>(0u - sum);
    writeEmbeddedData(out, length, data);
    reset();
  }

  void append(OutputStream& out, const uint8_t* planeRow, uint32_t rowBytes, uint32_t pageRow) {
    if (rows == 0) firstRow = pageRow;
    uint8_t* entry = data + position;
    const uint32_t n = coder(planeRow, entry + 2, rowBytes, &checksum) & 0xFFFF;
    const uint32_t padded = (n + 3) & ~3u;
    std::memset(entry + 2 + n, 0, padded - n);
    putBe16(entry, n);
    putBe16(entry + 2 + padded, n);
    checksum = static_cast<uint8_t>(checksum + 2 * (n >> 8) + 2 * (n & 0xFF));
    position += padded + image::kEntryLengthBytes;
    left -= padded + image::kEntryLengthBytes;
    ++rows;
    if (left <= image::kSendThreshold) send(out);
  }
};

}  // namespace

void renderBand(DeviceContext& d, const BandDescriptor& band, const BandRect& pageRect,
                const BandRect& bufferRect) {
  OutputStream& out = *d.out;
  ColorParams& cp = d.color;
  flushOutput(out);

  const int32_t width = pageRect.right - pageRect.left;
  const uint32_t firstRow = static_cast<uint16_t>(pageRect.top);
  const uint32_t endRow = static_cast<uint16_t>(pageRect.bottom);

  const std::ptrdiff_t stride = band.stride;
  const uint8_t* source = band.pixels + 3 * std::ptrdiff_t{bufferRect.left};
  std::ptrdiff_t step = stride;
  if (d.orientationBits & 0x02) {  // the page goes out bottom-up
    source += stride * (bufferRect.bottom - 1);
    step = -stride;
  } else {
    source += stride * bufferRect.top;
  }

  loadColorTable(cp, d.colorTableLoaded, d.tonerSave, d.mediaType);

  const bool fine = cp.fineMode == 1;
  const bool color = cp.isColor == 1;
  const uint32_t paddedWidth = image::paddedWidth(static_cast<uint32_t>(width), fine);
  const uint32_t rowBytes = image::planeRowBytes(paddedWidth, fine);

  // Plane rows C, M, Y, K; monochrome jobs have the one row. The bytes past what
  // the halftoner writes stay zero from the work area's allocation.
  uint8_t* planeRows[4];
  for (int i = 0; i < 4; ++i) planeRows[i] = d.bandWorkArea + (color ? i * rowBytes : 0);
  Block blocks[4];
  for (int i = 0; i < 4; ++i) {
    blocks[i].data = d.bandWorkArea + image::kPlaneRowAreaBytes + i * image::kBlockBytes;
    blocks[i].plane = image::kBlockOrder[i];
    blocks[i].coder = image::rowCoder(blocks[i].plane, fine);
    blocks[i].prepare(rowBytes, fine);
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

  ConversionBuffers& line = d.line;
  const PlaneRows planes{planeRows[0], planeRows[1], planeRows[2], planeRows[3]};
  for (uint32_t row = firstRow; row < endRow; ++row, source += step) {
    uint8_t ink = 0;
    if (convertRow(cp, source, width, 3, line.lineC, line.lineM, line.lineY, line.lineK,
                   line.lineRuns, &line.runCount)) {
      const RunRow runs{line.lineC, line.lineM,    line.lineY,
                        line.lineK, line.lineRuns, line.runCount};
      ink = halftoneRow(*d.dither, cp, runs, pageRect.left, static_cast<int>(row), width, planes);
    }
    for (int i = 0; i < 4; ++i) {
      Block& b = blocks[i];
      if (ink & image::kPlaneCodings[b.plane].inkFlag) {
        b.append(out, planeRows[i], rowBytes, row);
      } else if (b.rows > 0) {
        b.send(out);
      }
    }
  }

  for (Block& b : blocks) {
    if (b.rows > 0) b.send(out);
  }
  flushOutput(out);
}

}  // namespace qv
