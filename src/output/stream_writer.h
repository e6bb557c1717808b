#pragma once
// Encoders of the page-description stream (little-endian binding): operators,
// attributes, typed values, arrays, coordinate pairs and embedded data, and the
// ready-made writers of every attribute and operator the filter emits. A writer
// that is handed a value outside its attribute's range writes nothing; a failed
// write is remembered by the stream (OutputStream::failed).
#include <cstddef>
#include <cstdint>

#include "output/output_stream.h"

namespace qv {

void writeBytes(OutputStream& out, const void* data, std::size_t length);
void flushOutput(OutputStream& out);
void writeOperator(OutputStream& out, uint8_t op);
void writeAttribute(OutputStream& out, uint8_t id);
void writeUByte(OutputStream& out, uint32_t value);
void writeUInt16(OutputStream& out, uint32_t value);
void writeUInt32(OutputStream& out, uint32_t value);
void writeUnsigned(OutputStream& out, uint32_t value);  // the smallest of the three that fits
void writeArrayHeader(OutputStream& out, uint8_t tag, uint32_t count);
void writeUByteArray(OutputStream& out, const void* bytes, uint32_t count);
void writeUInt16Xy(OutputStream& out, uint32_t x, uint32_t y);
void writeSInt16Xy(OutputStream& out, int32_t x, int32_t y);
void writeEmbeddedData(OutputStream& out, uint32_t length, const void* data);

// length 0 writes the whole NUL-terminated text.
void writeText(OutputStream& out, const void* text, std::size_t length);
void writeUel(OutputStream& out);
void writeStreamHeader(OutputStream& out, const char* comment);

void writeBeginSession(OutputStream& out, uint32_t measure, uint32_t xUnits, uint32_t yUnits);
void writeOpenDataSource(OutputStream& out, uint32_t sourceType, uint32_t dataOrg);
// An origin beyond the 16-bit range goes out as several relative moves.
void writeSetPageOrigin(OutputStream& out, int32_t x, int32_t y);

// Attribute writers: the value and its identifier in one write.
void writeOrientation(OutputStream& out, uint32_t value);
void writePageCopies(OutputStream& out, uint32_t copies);
void writeColorDepth(OutputStream& out, uint32_t value);
void writeBlockHeight(OutputStream& out, uint32_t rows);
void writeColorMapping(OutputStream& out, uint32_t value);
void writeCompressMode(OutputStream& out, uint32_t value);
void writeDestinationSize(OutputStream& out, uint32_t width, uint32_t height);
void writeSourceHeight(OutputStream& out, uint32_t rows);
void writeSourceWidth(OutputStream& out, uint32_t pixels);
void writeStartLine(OutputStream& out, uint32_t row);
void writeVendorParam(OutputStream& out, uint32_t value);
void writeVendorParamArray(OutputStream& out, const uint16_t* values, uint32_t count);

void writeBeginPage(OutputStream& out);
void writeEndPage(OutputStream& out);
void writeEndSession(OutputStream& out);
void writeCloseDataSource(OutputStream& out);
void writeBeginImage(OutputStream& out);
void writeReadImage(OutputStream& out);
void writeEndImage(OutputStream& out);

}  // namespace qv
