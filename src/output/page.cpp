#include "output/page.h"

#include <cstring>

#include "output/stream_writer.h"
#include "output/vocabulary.h"

namespace qv {
namespace {

void writeMediaSource(OutputStream& out, int16_t source) {
  switch (source) {
    case 1:
      writeUInt16(out, 1001);
      break;
    case 2:
      writeUInt16(out, 1005);
      break;
    case 258:
      writeUInt16(out, 1004);
      break;
    case 4:
      writeUByte(out, 2);
      break;  // eManualFeed
    default:
      writeUByte(out, 1);
      break;  // eAutoSelect
  }
  writeAttribute(out, pcl::kMediaSource);
}

void writeName(OutputStream& out, const char* name) {
  writeUByteArray(out, name, static_cast<uint32_t>(std::strlen(name)));
}

void writeMediaSize(OutputStream& out, int16_t pageSize) {
  struct Size {
    int16_t code;
    int16_t value;  // enumeration value, or -1 for a name
    const char* name;
  };
  static constexpr Size kSizes[] = {
      {1, 0, nullptr},         {5, 1, nullptr},   {7, 3, nullptr},
      {9, 2, nullptr},         {11, 16, nullptr}, {13, 11, nullptr},
      {14, -1, "Folio"},       {20, 6, nullptr},  {27, 9, nullptr},
      {28, 8, nullptr},        {34, 12, nullptr}, {35, -1, "B6"},
      {37, 7, nullptr},        {43, 14, nullptr}, {61, -1, "A5L"},
      {69, -1, "JISB6"},       {70, 17, nullptr}, {73, -1, "Envelope MAX"},
      {91, -1, "Envelope #4"}, {261, -1, "3x5"},  {263, -1, "DL Long Edge"},
  };
  const Size* found = nullptr;
  for (const Size& s : kSizes) {
    if (s.code == pageSize) found = &s;
  }
  if (found && found->name) {
    writeName(out, found->name);
  } else {
    writeUByte(out, found ? static_cast<uint32_t>(found->value) : 0u);
  }
  writeAttribute(out, pcl::kMediaSize);
}

void writeMediaType(OutputStream& out, int16_t code) {
  static constexpr const char* kNames[] = {
      "dRegular",  "dThick",   "dThick2",   "dTransparency", "dThin",  "dBond",  "dEnvelopes",
      "dEnvthick", "dEnvthin", "dRecycled", "dPostcard",     "dLabel", "dGlossy"};
  writeName(out, code >= 0 && code <= 12 ? kNames[code] : kNames[0]);
  writeAttribute(out, pcl::kMediaType);
}

}  // namespace

uint16_t pageCopyCount(const DeviceContext& d) {
  if (d.collate == 1 || d.copies > 1) return 1;
  return static_cast<uint16_t>(d.copies);
}

void writePageBegin(DeviceContext& d) {
  OutputStream& out = *d.out;
  if (d.orientationBits & 0x01) {
    writeUByte(out, 0x10);
    writeAttribute(out, pcl::kVendorParam);
  }
  writeOrientation(out, 0);  // portrait
  writeMediaSource(out, d.mediaSource);
  writeMediaSize(out, d.pageSize);
  writeMediaType(out, d.mediaType);
  if ((d.duplexMode & Duplex::kTwoSided) == Duplex::kTwoSided) {
    writeUByte(out, (d.duplexMode & 0xFF) == 1 ? 0 : 0x81);
    writeAttribute(out, pcl::kDuplexPageMode);
  } else {
    writeUByte(out, 0);  // eSimplexFrontSide
    writeAttribute(out, pcl::kSimplexPageMode);
  }
  writeBeginPage(out);
  d.imageOpen = 0;
  writeSetPageOrigin(out, 100, 100);  // in the session's 1/600 inch
}

int writePageEnd(DeviceContext& d) {
  OutputStream& out = *d.out;
  if (d.imageOpen == 1) {
    d.imageOpen = 0;
    writeEndImage(out);
  }
  writePageCopies(out, pageCopyCount(d));
  writeEndPage(out);
  flushOutput(out);
  return 1;
}

}  // namespace qv
