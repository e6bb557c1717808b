#include "output/band_renderer.h"

#include <cstring>

#include "color/color_table.h"
#include "color/convert_row.h"
#include "compress/level_coder.h"
#include "compress/row_coder.h"
#include "compress/unit_coder.h"
#include "halftone/halftone_row.h"
#include "output/page.h"
#include "output/stream_writer.h"

namespace qv {
namespace {

constexpr uint8_t kSchemeUnit = 4;    // the unit coder, normal resolution
constexpr uint8_t kSchemeLevel = 12;  // the level coder, fine resolution
constexpr std::size_t kBlockHeader = 14;
constexpr uint32_t kBlockRoom = kImageBlockBytes - kBlockHeader;  // 32754
// A block goes out once less than this is left, so that every entry starts with
// room for the largest coded row (a 2880-byte row can code to 3466 bytes).
constexpr uint32_t kBlockSendThreshold = 5767;

struct PlaneSpec {
  uint8_t number;   // the plane's number in the stream
  uint8_t inkFlag;  // its bit in halftoneRow's result
  const UnitCoderParams* unit;
  RowCoder unitCoder;
};

// In the order the planes are visited: C, M, Y, K.
constexpr PlaneSpec kPlanes[4] = {
    {1, 0x02, &kCyanUnitCoder, encodeCyanRow},
    {2, 0x04, &kMagentaUnitCoder, encodeMagentaRow},
    {3, 0x08, &kYellowUnitCoder, encodeYellowRow},
    {0, 0x01, &kBlackUnitCoder, encodeBlackRow},
};

void putBe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// One plane's image block under construction, for the length of one band.
struct Block {
  uint8_t* data = nullptr;
  const PlaneSpec* plane = nullptr;
  RowCoder coder = nullptr;
  uint32_t firstRow = 0;
  uint32_t rows = 0;
  uint32_t position = kBlockHeader;
  uint32_t left = kBlockRoom;
  uint8_t checksum = 0;

  void prepare(uint32_t rowBytes, bool fine) {
    data[0] = 0;
    data[1] = fine ? kSchemeLevel : kSchemeUnit;
    data[2] = fine ? 0 : plane->unit->period;
    data[3] = fine ? 0 : plane->unit->unitBits;
    putBe16(data + 4, rowBytes);
    putBe16(data + 6, 0);
    data[12] = data[13] = 0;
    reset();
  }

  void reset() {
    rows = 0;
    position = kBlockHeader;
    left = kBlockRoom;
    checksum = 0;
  }

  void send(OutputStream& out) {
    const uint32_t length = kBlockRoom + 17 - left;  // header, entries, terminator, checksum
    writeStartLine(out, firstRow);
    writeBlockHeight(out, rows);
    writeCompressMode(out, 1);
    writeVendorParam(out, plane->number);
    writeReadImage(out);

    putBe16(data + 6, rows);
    data[position] = data[position + 1] = 0;
    putBe16(data + 8, length >> 16);
    putBe16(data + 10, length);
    uint8_t sum = checksum;
    for (int i = 0; i < 12; ++i) sum = static_cast<uint8_t>(sum + data[i]);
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
    position += padded + 4;
    left -= padded + 4;
    ++rows;
    if (left <= kBlockSendThreshold) send(out);
  }
};

}  // namespace

PlaneTable planeCodingTable(bool color, bool fine) {
  PlaneTable t{};
  t.values[0] = 0;
  t.values[1] = 3;
  t.values[2] = color ? 1 : 0;
  // K, C, M, Y: present, 5, plane number, coding scheme, period * 256 + unit bits.
  const PlaneSpec* order[4] = {&kPlanes[3], &kPlanes[0], &kPlanes[1], &kPlanes[2]};
  for (int i = 0; i < 4; ++i) {
    uint16_t* v = t.values + 3 + 5 * i;
    const PlaneSpec& p = *order[i];
    v[0] = 1;
    v[1] = 5;
    v[2] = p.number;
    v[3] = fine ? kSchemeLevel : kSchemeUnit;
    v[4] = fine ? 0 : static_cast<uint16_t>(p.unit->period * 256 + p.unit->unitBits);
  }
  return t;
}

int renderBand(DeviceContext& d, const BandDescriptor& band, const BandRect& pageRect,
               const BandRect& bufferRect, int /*rotation: always 0*/) {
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
  const uint32_t paddedWidth = fine ? (width + 7) & ~7u : (width + 31) & ~31u;
  const uint32_t rowBytes = fine ? paddedWidth / 2 : paddedWidth / 8;

  // Plane rows C, M, Y, K; monochrome jobs have the one row. The bytes past what
  // the halftoner writes stay zero from the work area's allocation.
  uint8_t* planeRows[4];
  for (int i = 0; i < 4; ++i) planeRows[i] = d.bandWorkArea + (color ? i * rowBytes : 0);
  Block blocks[4];
  for (int i = 0; i < 4; ++i) {
    blocks[i].data = d.bandWorkArea + kPlaneRowAreaBytes + i * kImageBlockBytes;
    blocks[i].plane = &kPlanes[i];
    blocks[i].coder = fine ? encodeLevelRow : kPlanes[i].unitCoder;
    blocks[i].prepare(rowBytes, fine);
  }

  if (d.imageOpen == 0) {
    d.imageOpen = 1;
    writeColorMapping(out, 0);
    writeColorDepth(out, fine ? 1 : 0);
    writeSourceWidth(out, paddedWidth);
    writeSourceHeight(out, static_cast<uint16_t>(d.imageRows));
    writeDestinationSize(out, paddedWidth, static_cast<uint16_t>(d.imageRows));
    const PlaneTable table = planeCodingTable(color, fine);
    writeVendorParamArray(out, table.values, 23);
    writePageCopies(out, pageCopyCount(d));
    writeBeginImage(out);
  }

  ConversionBuffers& line = d.line;
  for (uint32_t row = firstRow; row < endRow; ++row, source += step) {
    uint8_t ink = 0;
    if (convertRow(cp, source, width, 3, line.lineC, line.lineM, line.lineY, line.lineK,
                   line.lineRuns, &line.runCount)) {
      ink = halftoneRow(*d.dither, cp, line.lineC, line.lineM, line.lineY, line.lineK,
                        line.lineRuns, line.runCount, pageRect.left, static_cast<int>(row), width,
                        planeRows[0], planeRows[1], planeRows[2], planeRows[3]);
    }
    for (int i = 0; i < 4; ++i) {
      Block& b = blocks[i];
      if (ink & b.plane->inkFlag) {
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
  return bufferRect.bottom - bufferRect.top;
}

}  // namespace qv
