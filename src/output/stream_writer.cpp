/*
 * Turns typed values, attributes and operators into the bytes of the page-description stream and
 * passes them to the caller's OutputStream. An attribute goes out as a tagged value followed by
 * its identifier, and the operator that uses it comes after, so callers write an operator's
 * attributes first. Every path ends in writeBytes, either in small pieces or through a stack
 * buffer that makes value and identifier one write. Nothing is remembered between calls: the order
 * of session, page and image operators is the caller's to keep.
 */
#include "output/stream_writer.h"

#include <algorithm>
#include <cstring>

#include "output/vocabulary.h"

namespace qv {
namespace {

// Little-endian value bytes, for the small buffers the writers assemble.
struct Buffer {
  // Appends are not checked against this size; the longest sequence built here, a destination
  // size, takes 7 bytes.
  uint8_t bytes[64];
  std::size_t size = 0;

  Buffer& u8(uint32_t v) {
    bytes[size++] = static_cast<uint8_t>(v);
    return *this;
  }
  // The low byte goes first and u8 drops the higher bits, so 0x1234 becomes 34 12; u32 builds on
  // this with the low half first.
  Buffer& u16(uint32_t v) { return u8(v).u8(v >> 8); }
  Buffer& u32(uint32_t v) { return u16(v).u16(v >> 16); }
};

// The buffer must hold at least one byte, since writeText takes length 0 as a request to measure a
// string.
void writeBuffer(OutputStream& out, const Buffer& b) {
  writeText(out, b.bytes, b.size);
}

// The range test looks at the low byte, the same byte that is written; above max neither value nor
// identifier goes out.
void writeUByteAttribute(OutputStream& out, uint32_t value, uint8_t id, uint32_t max) {
  if ((value & 0xFF) > max) return;
  writeBuffer(out, Buffer{}.u8(pcl::kUByte).u8(value).u8(pcl::kAttrUByte).u8(id));
}

// Zero is judged on the low 16 bits, the part that is written. refuseZero is for sizes, where zero
// drops the whole attribute.
void writeUInt16Attribute(OutputStream& out, uint32_t value, uint8_t id, bool refuseZero) {
  if (refuseZero && (value & 0xFFFF) == 0) return;
  writeBuffer(out, Buffer{}.u8(pcl::kUInt16).u16(value).u8(pcl::kAttrUByte).u8(id));
}

}  // namespace

void writeBytes(OutputStream& out, const void* data, std::size_t length) {
  out.write(data, length);
}

void flushOutput(OutputStream& out) {
  out.flush();
}

void writeOperator(OutputStream& out, uint8_t op) {
  writeBytes(out, &op, 1);
}

void writeAttribute(OutputStream& out, uint8_t id) {
  const uint8_t bytes[] = {pcl::kAttrUByte, id};
  writeBytes(out, bytes, sizeof bytes);
}

void writeUByte(OutputStream& out, uint32_t value) {
  writeOperator(out, pcl::kUByte);
  const uint8_t v = static_cast<uint8_t>(value);
  writeBytes(out, &v, 1);
}

void writeUInt16(OutputStream& out, uint32_t value) {
  writeOperator(out, pcl::kUInt16);
  Buffer b;
  b.u16(value);
  writeBytes(out, b.bytes, b.size);
}

void writeUInt32(OutputStream& out, uint32_t value) {
  writeOperator(out, pcl::kUInt32);
  Buffer b;
  b.u32(value);
  writeBytes(out, b.bytes, b.size);
}

// 255 still goes out as one byte, 256 to 65535 as two and 65536 upwards as four, each behind its
// own type tag.
void writeUnsigned(OutputStream& out, uint32_t value) {
  if (value < 256) {
    writeUByte(out, value);
  } else if (value > 65535) {
    writeUInt32(out, value);
  } else {
    writeUInt16(out, value);
  }
}

void writeArrayHeader(OutputStream& out, uint8_t tag, uint32_t count) {
  writeOperator(out, tag);
  writeUnsigned(out, count);
}

void writeUByteArray(OutputStream& out, const void* bytes, uint32_t count) {
  writeArrayHeader(out, pcl::kUByteArray, count);
  writeBytes(out, bytes, count);
}

void writeUInt16Xy(OutputStream& out, uint32_t x, uint32_t y) {
  writeOperator(out, pcl::kUInt16Xy);
  Buffer b;
  b.u16(x).u16(y);
  writeBytes(out, b.bytes, b.size);
}

// The casts keep the two's complement bits, so -2 goes out as FE FF.
void writeSInt16Xy(OutputStream& out, int32_t x, int32_t y) {
  writeOperator(out, pcl::kSInt16Xy);
  Buffer b;
  b.u16(static_cast<uint32_t>(x)).u16(static_cast<uint32_t>(y));
  writeBytes(out, b.bytes, b.size);
}

// The length field has two forms: 255 bytes are announced by the short tag and FF, 256 by the long
// tag and 00 01 00 00.
void writeEmbeddedData(OutputStream& out, uint32_t length, const void* data) {
  Buffer b;
  if (length >= 256) {
    b.u8(pcl::kEmbeddedData).u32(length);
  } else {
    b.u8(pcl::kEmbeddedDataByte).u8(length);
  }
  writeBytes(out, b.bytes, b.size);
  writeBytes(out, data, length);
}

void writeText(OutputStream& out, const void* text, std::size_t length) {
  // Data that may be empty must go through writeBytes instead, because here length 0 reads on to a
  // NUL.
  if (length == 0) length = std::strlen(static_cast<const char*>(text));
  writeBytes(out, text, length);
}

void writeUel(OutputStream& out) {
  writeBytes(out, pcl::kUel, pcl::kUelLength);
}

void writeStreamHeader(OutputStream& out, const char* comment) {
  // A local copy, because the constant cannot be edited; sizeof includes the NUL that strrchr and
  // writeText rely on.
  char version[sizeof pcl::kStreamVersion];
  std::memcpy(version, pcl::kStreamVersion, sizeof version);
  if (char* dot = std::strrchr(version, '.')) *dot = ';';
  writeText(out, pcl::kStreamHeaderText, 0);
  writeText(out, version, 0);
  // A null or empty comment leaves out its separator too.
  if (comment && *comment) {
    writeText(out, ";", 1);
    writeText(out, comment, 0);
  }
  writeText(out, "\n", 1);
}

void writeBeginSession(OutputStream& out, uint32_t measure, uint32_t xUnits, uint32_t yUnits) {
  writeUByte(out, measure);
  writeAttribute(out, pcl::kMeasure);
  writeUInt16Xy(out, xUnits, yUnits);
  writeAttribute(out, pcl::kUnitsPerMeasure);
  writeOperator(out, pcl::kBeginSession);
}

void writeOpenDataSource(OutputStream& out, uint32_t sourceType, uint32_t dataOrg) {
  writeUByte(out, sourceType);
  writeAttribute(out, pcl::kSourceType);
  writeUByte(out, dataOrg);
  writeAttribute(out, pcl::kDataOrg);
  writeOperator(out, pcl::kOpenDataSource);
}

void writeSetPageOrigin(OutputStream& out, int32_t x, int32_t y) {
  if (x == 0 && y == 0) return;
  for (;;) {
    // Each pass moves as far as 16 bits allow and leaves the rest: x = 40000 gives 32767, then
    // 7233. An axis that is done contributes 0 to later passes.
    const int32_t cx = std::clamp(x, int32_t{-32768}, int32_t{32767});
    const int32_t cy = std::clamp(y, int32_t{-32768}, int32_t{32767});
    writeSInt16Xy(out, cx, cy);
    writeAttribute(out, pcl::kPageOrigin);
    writeOperator(out, pcl::kSetPageOrigin);
    if (x == cx && y == cy) return;
    x -= cx;
    y -= cy;
  }
}

void writeOrientation(OutputStream& out, uint32_t value) {
  writeUByteAttribute(out, value, pcl::kOrientation, 3);
}
void writePageCopies(OutputStream& out, uint32_t copies) {
  writeUInt16Attribute(out, copies, pcl::kPageCopies, false);
}
void writeColorDepth(OutputStream& out, uint32_t value) {
  writeUByteAttribute(out, value, pcl::kColorDepth, 2);
}
void writeBlockHeight(OutputStream& out, uint32_t rows) {
  writeUInt16Attribute(out, rows, pcl::kBlockHeight, false);
}
void writeColorMapping(OutputStream& out, uint32_t value) {
  writeUByteAttribute(out, value, pcl::kColorMapping, 1);
}
void writeCompressMode(OutputStream& out, uint32_t value) {
  writeUByteAttribute(out, value, pcl::kCompressMode, 3);
}
void writeDestinationSize(OutputStream& out, uint32_t width, uint32_t height) {
  // Either side being zero in its low 16 bits drops the pair.
  if ((width & 0xFFFF) == 0 || (height & 0xFFFF) == 0) return;
  writeBuffer(out, Buffer{}
                       .u8(pcl::kUInt16Xy)
                       .u16(width)
                       .u16(height)
                       .u8(pcl::kAttrUByte)
                       .u8(pcl::kDestinationSize));
}
void writeSourceHeight(OutputStream& out, uint32_t rows) {
  writeUInt16Attribute(out, rows, pcl::kSourceHeight, true);
}
void writeSourceWidth(OutputStream& out, uint32_t pixels) {
  writeUInt16Attribute(out, pixels, pcl::kSourceWidth, true);
}
// Row 0 is a valid start, so zero is written here, unlike for the source sizes.
void writeStartLine(OutputStream& out, uint32_t row) {
  writeUInt16Attribute(out, row, pcl::kStartLine, false);
}
void writeVendorParam(OutputStream& out, uint32_t value) {
  writeUInt16Attribute(out, value, pcl::kVendorParam, false);
}

void writeVendorParamArray(OutputStream& out, const uint16_t* values, uint32_t count) {
  // Header, values and identifier go out in one write; the plane table of 23
  // values fits the buffer, a longer array goes out in pieces.
  uint8_t bytes[4 + 2 * 64 + 2];
  std::size_t size = 0;
  auto put16 = [&](uint32_t v) {
    bytes[size++] = static_cast<uint8_t>(v);
    bytes[size++] = static_cast<uint8_t>(v >> 8);
  };
  bytes[size++] = pcl::kUInt16Array;
  bytes[size++] = pcl::kUInt16;
  // The count is always sent as 16 bits, whereas writeArrayHeader picks the smallest type.
  put16(count);
  for (uint32_t i = 0; i < count; ++i) {
    // Two bytes stay reserved for the closing identifier. The first piece holds 64 values after
    // the 4 header bytes, later ones 66; a flush happens only at 132 bytes, so writeText never
    // sees length 0 here.
    if (size + 2 > sizeof bytes - 2) {
      writeText(out, bytes, size);
      size = 0;
    }
    put16(values[i]);
  }
  bytes[size++] = pcl::kAttrUByte;
  bytes[size++] = pcl::kVendorParam;
  writeText(out, bytes, size);
}

void writeBeginPage(OutputStream& out) {
  writeOperator(out, pcl::kBeginPage);
}
void writeEndPage(OutputStream& out) {
  writeOperator(out, pcl::kEndPage);
}
void writeEndSession(OutputStream& out) {
  writeOperator(out, pcl::kEndSession);
}
void writeCloseDataSource(OutputStream& out) {
  writeOperator(out, pcl::kCloseDataSource);
}
void writeBeginImage(OutputStream& out) {
  writeOperator(out, pcl::kBeginImage);
}
void writeReadImage(OutputStream& out) {
  writeOperator(out, pcl::kReadImage);
}
void writeEndImage(OutputStream& out) {
  writeOperator(out, pcl::kEndImage);
}

}  // namespace qv
