#include "output/stream_writer.h"

#include <algorithm>
#include <cstring>

#include "output/vocabulary.h"

namespace qv {
namespace {

// Little-endian value bytes, for the small buffers the writers assemble.
struct Buffer {
  uint8_t bytes[64];
  std::size_t size = 0;

  Buffer& u8(uint32_t v) {
    bytes[size++] = static_cast<uint8_t>(v);
    return *this;
  }
  Buffer& u16(uint32_t v) { return u8(v).u8(v >> 8); }
  Buffer& u32(uint32_t v) { return u16(v).u16(v >> 16); }
};

int writeBuffer(OutputStream& out, const Buffer& b) {
  return writeText(out, b.bytes, b.size);
}

int writeUByteAttribute(OutputStream& out, uint32_t value, uint8_t id, uint32_t max) {
  if ((value & 0xFF) > max) return 0;
  return writeBuffer(out, Buffer{}.u8(pcl::kUByte).u8(value).u8(pcl::kAttrUByte).u8(id));
}

int writeUInt16Attribute(OutputStream& out, uint32_t value, uint8_t id, bool refuseZero) {
  if (refuseZero && (value & 0xFFFF) == 0) return 0;
  return writeBuffer(out, Buffer{}.u8(pcl::kUInt16).u16(value).u8(pcl::kAttrUByte).u8(id));
}

}  // namespace

int writeBytes(OutputStream& out, const void* data, std::size_t length) {
  return out.write(data, length) ? 1 : 0;
}

int flushOutput(OutputStream& out) {
  out.flush();
  return 1;
}

int writeOperator(OutputStream& out, uint8_t op) {
  return writeBytes(out, &op, 1);
}

int writeAttribute(OutputStream& out, uint8_t id) {
  const uint8_t bytes[] = {pcl::kAttrUByte, id};
  return writeBytes(out, bytes, sizeof bytes);
}

int writeUByte(OutputStream& out, uint32_t value) {
  if (!writeOperator(out, pcl::kUByte)) return 0;
  const uint8_t v = static_cast<uint8_t>(value);
  return writeBytes(out, &v, 1);
}

int writeUInt16(OutputStream& out, uint32_t value) {
  if (!writeOperator(out, pcl::kUInt16)) return 0;
  Buffer b;
  b.u16(value);
  return writeBytes(out, b.bytes, b.size);
}

int writeUInt32(OutputStream& out, uint32_t value) {
  if (!writeOperator(out, pcl::kUInt32)) return 0;
  Buffer b;
  b.u32(value);
  return writeBytes(out, b.bytes, b.size);
}

int writeUnsigned(OutputStream& out, uint32_t value) {
  if (value < 256) return writeUByte(out, value);
  if (value > 65535) return writeUInt32(out, value);
  return writeUInt16(out, value);
}

int writeArrayHeader(OutputStream& out, uint8_t tag, uint32_t count) {
  writeOperator(out, tag);
  return writeUnsigned(out, count);
}

int writeUByteArray(OutputStream& out, const void* bytes, uint32_t count) {
  writeArrayHeader(out, pcl::kUByteArray, count);
  return writeBytes(out, bytes, count);
}

int writeUInt16Xy(OutputStream& out, uint32_t x, uint32_t y) {
  writeOperator(out, pcl::kUInt16Xy);
  Buffer b;
  b.u16(x).u16(y);
  return writeBytes(out, b.bytes, b.size);
}

int writeSInt16Xy(OutputStream& out, int32_t x, int32_t y) {
  writeOperator(out, pcl::kSInt16Xy);
  Buffer b;
  b.u16(static_cast<uint32_t>(x)).u16(static_cast<uint32_t>(y));
  return writeBytes(out, b.bytes, b.size);
}

int writeEmbeddedData(OutputStream& out, uint32_t length, const void* data) {
  Buffer b;
  if (length >= 256) {
    b.u8(pcl::kEmbeddedData).u32(length);
  } else {
    b.u8(pcl::kEmbeddedDataByte).u8(length);
  }
  writeBytes(out, b.bytes, b.size);
  return writeBytes(out, data, length);
}

int writeText(OutputStream& out, const void* text, std::size_t length) {
  if (length == 0) length = std::strlen(static_cast<const char*>(text));
  return writeBytes(out, text, length);
}

int writeUel(OutputStream& out) {
  writeBytes(out, pcl::kUel, pcl::kUelLength);
  return 1;
}

int writeStreamHeader(OutputStream& out, const char* comment) {
  char version[sizeof pcl::kStreamVersion];
  std::memcpy(version, pcl::kStreamVersion, sizeof version);
  if (char* dot = std::strrchr(version, '.')) *dot = ';';
  writeText(out, pcl::kStreamHeaderText, 0);
  writeText(out, version, 0);
  if (comment && *comment) {
    writeText(out, ";", 1);
    writeText(out, comment, 0);
  }
  writeText(out, "\n", 1);
  return 1;
}

int writeBeginSession(OutputStream& out, uint32_t measure, uint32_t xUnits, uint32_t yUnits) {
  writeUByte(out, measure);
  writeAttribute(out, pcl::kMeasure);
  writeUInt16Xy(out, xUnits, yUnits);
  writeAttribute(out, pcl::kUnitsPerMeasure);
  return writeOperator(out, pcl::kBeginSession);
}

int writeOpenDataSource(OutputStream& out, uint32_t sourceType, uint32_t dataOrg) {
  writeUByte(out, sourceType);
  writeAttribute(out, pcl::kSourceType);
  writeUByte(out, dataOrg);
  writeAttribute(out, pcl::kDataOrg);
  return writeOperator(out, pcl::kOpenDataSource);
}

int writeSetPageOrigin(OutputStream& out, int32_t x, int32_t y) {
  if (x == 0 && y == 0) return 1;
  int result = 1;
  for (;;) {
    const int32_t cx = std::clamp(x, int32_t{-32768}, int32_t{32767});
    const int32_t cy = std::clamp(y, int32_t{-32768}, int32_t{32767});
    writeSInt16Xy(out, cx, cy);
    writeAttribute(out, pcl::kPageOrigin);
    result = writeOperator(out, pcl::kSetPageOrigin);
    if (x == cx && y == cy) return result;
    x -= cx;
    y -= cy;
  }
}

int writeOrientation(OutputStream& out, uint32_t value) {
  return writeUByteAttribute(out, value, pcl::kOrientation, 3);
}
int writePageCopies(OutputStream& out, uint32_t copies) {
  return writeUInt16Attribute(out, copies, pcl::kPageCopies, false);
}
int writeColorDepth(OutputStream& out, uint32_t value) {
  return writeUByteAttribute(out, value, pcl::kColorDepth, 2);
}
int writeBlockHeight(OutputStream& out, uint32_t rows) {
  return writeUInt16Attribute(out, rows, pcl::kBlockHeight, false);
}
int writeColorMapping(OutputStream& out, uint32_t value) {
  return writeUByteAttribute(out, value, pcl::kColorMapping, 1);
}
int writeCompressMode(OutputStream& out, uint32_t value) {
  return writeUByteAttribute(out, value, pcl::kCompressMode, 3);
}
int writeDestinationSize(OutputStream& out, uint32_t width, uint32_t height) {
  if ((width & 0xFFFF) == 0 || (height & 0xFFFF) == 0) return 0;
  return writeBuffer(out, Buffer{}
                              .u8(pcl::kUInt16Xy)
                              .u16(width)
                              .u16(height)
                              .u8(pcl::kAttrUByte)
                              .u8(pcl::kDestinationSize));
}
int writeSourceHeight(OutputStream& out, uint32_t rows) {
  return writeUInt16Attribute(out, rows, pcl::kSourceHeight, true);
}
int writeSourceWidth(OutputStream& out, uint32_t pixels) {
  return writeUInt16Attribute(out, pixels, pcl::kSourceWidth, true);
}
int writeStartLine(OutputStream& out, uint32_t row) {
  return writeUInt16Attribute(out, row, pcl::kStartLine, false);
}
int writeVendorParam(OutputStream& out, uint32_t value) {
  return writeUInt16Attribute(out, value, pcl::kVendorParam, false);
}

int writeVendorParamArray(OutputStream& out, const uint16_t* values, uint32_t count) {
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
  put16(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (size + 2 > sizeof bytes - 2) {
      writeText(out, bytes, size);
      size = 0;
    }
    put16(values[i]);
  }
  bytes[size++] = pcl::kAttrUByte;
  bytes[size++] = pcl::kVendorParam;
  return writeText(out, bytes, size);
}

int writeBeginPage(OutputStream& out) {
  return writeOperator(out, pcl::kBeginPage), 1;
}
int writeEndPage(OutputStream& out) {
  return writeOperator(out, pcl::kEndPage), 1;
}
int writeEndSession(OutputStream& out) {
  return writeOperator(out, pcl::kEndSession), 1;
}
int writeCloseDataSource(OutputStream& out) {
  return writeOperator(out, pcl::kCloseDataSource), 1;
}
int writeBeginImage(OutputStream& out) {
  return writeOperator(out, pcl::kBeginImage), 1;
}
int writeReadImage(OutputStream& out) {
  return writeOperator(out, pcl::kReadImage), 1;
}
int writeEndImage(OutputStream& out) {
  return writeOperator(out, pcl::kEndImage), 1;
}

}  // namespace qv
