#pragma once
// Encoders of the page-description stream (little-endian binding): operators,
// attributes, typed values, arrays, coordinate pairs and embedded data, and the
// ready-made writers of every attribute and operator the filter emits. Each
// returns 1 when its bytes were accepted and 0 when a write failed or a value was
// refused; no caller acts on failures of the output.
#include <cstddef>
#include <cstdint>

#include "output/output_stream.h"

namespace qv {

int writeBytes(OutputStream& out, const void* data, std::size_t length);
int flushOutput(OutputStream& out);
int writeOperator(OutputStream& out, uint8_t op);
int writeAttribute(OutputStream& out, uint8_t id);
int writeUByte(OutputStream& out, uint32_t value);
int writeUInt16(OutputStream& out, uint32_t value);
int writeUInt32(OutputStream& out, uint32_t value);
int writeUnsigned(OutputStream& out, uint32_t value);  // the smallest of the three that fits
int writeArrayHeader(OutputStream& out, uint8_t tag, uint32_t count);
int writeUByteArray(OutputStream& out, const void* bytes, uint32_t count);
int writeUInt16Xy(OutputStream& out, uint32_t x, uint32_t y);
int writeSInt16Xy(OutputStream& out, int32_t x, int32_t y);
int writeEmbeddedData(OutputStream& out, uint32_t length, const void* data);

// length 0 writes the whole NUL-terminated text.
int writeText(OutputStream& out, const void* text, std::size_t length);
int writeUel(OutputStream& out);
int writeStreamHeader(OutputStream& out, const char* comment);

int writeBeginSession(OutputStream& out, uint32_t measure, uint32_t xUnits, uint32_t yUnits);
int writeOpenDataSource(OutputStream& out, uint32_t sourceType, uint32_t dataOrg);
// An origin beyond the 16-bit range goes out as several relative moves.
int writeSetPageOrigin(OutputStream& out, int32_t x, int32_t y);

// Attribute writers: the value and its identifier in one write.
int writeOrientation(OutputStream& out, uint32_t value);
int writePageCopies(OutputStream& out, uint32_t copies);
int writeColorDepth(OutputStream& out, uint32_t value);
int writeBlockHeight(OutputStream& out, uint32_t rows);
int writeColorMapping(OutputStream& out, uint32_t value);
int writeCompressMode(OutputStream& out, uint32_t value);
int writeDestinationSize(OutputStream& out, uint32_t width, uint32_t height);
int writeSourceHeight(OutputStream& out, uint32_t rows);
int writeSourceWidth(OutputStream& out, uint32_t pixels);
int writeStartLine(OutputStream& out, uint32_t row);
int writeVendorParam(OutputStream& out, uint32_t value);
int writeVendorParamArray(OutputStream& out, const uint16_t* values, uint32_t count);

int writeBeginPage(OutputStream& out);
int writeEndPage(OutputStream& out);
int writeEndSession(OutputStream& out);
int writeCloseDataSource(OutputStream& out);
int writeBeginImage(OutputStream& out);
int writeReadImage(OutputStream& out);
int writeEndImage(OutputStream& out);

}  // namespace qv
