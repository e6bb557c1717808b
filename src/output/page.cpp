/*
 * Writes the operators that open and close a page around the image its bands send. Attributes come
 * before the operator they belong to, so the sheet's settings all precede BeginPage. imageOpen,
 * shared with the band renderer, tells the page's end whether there is an image to close.
 */
#include "output/page.h"

#include <cstring>

#include "output/stream_writer.h"
#include "output/vocabulary.h"
#include "settings/media_tables.h"

namespace qv {
namespace {

void writeMediaSource(OutputStream& out, int16_t code) {
  const Tray& tray = trayOfCode(code);
  // A wide tray value goes out as a uint16, others as a single byte.
  if (tray.wide) {
    writeUInt16(out, tray.streamValue);
  } else {
    writeUByte(out, tray.streamValue);
  }
  writeAttribute(out, pcl::kMediaSource);
}

void writeName(OutputStream& out, const char* name) {
  writeUByteArray(out, name, static_cast<uint32_t>(std::strlen(name)));
}

void writeMediaSize(OutputStream& out, int16_t code) {
  const PaperSize* paper = paperOfCode(code);
  // A negative mediaSize marks a paper that is sent by name; an unknown code falls back to
  // kDefaultMediaSize.
  if (paper && paper->mediaSize < 0) {
    writeName(out, paper->name);
  } else {
    writeUByte(out, paper ? static_cast<uint32_t>(paper->mediaSize) : kDefaultMediaSize);
  }
  writeAttribute(out, pcl::kMediaSize);
}

void writeMediaType(OutputStream& out, int16_t code) {
  writeName(out, deviceMediaName(code));
  writeAttribute(out, pcl::kMediaType);
}

}  // namespace

uint16_t pageCopyCount(const DeviceContext& d) {
  // Copies of 3 give 1 with or without collation; without it, 0 and 1 pass unchanged.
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
  // Both bits of 0x0300 must be set, which holds for the three duplex modes and not for 0.
  if ((d.duplexMode & Duplex::kTwoSided) == Duplex::kTwoSided) {
    // The low byte selects the value: 0x0301 gives 0, while 0x0311 and 0x0300 give 0x81.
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

void writePageEnd(DeviceContext& d) {
  OutputStream& out = *d.out;
  // A page on which no band opened an image gets no EndImage.
  if (d.imageOpen == 1) {
    d.imageOpen = 0;
    writeEndImage(out);
  }
  writePageCopies(out, pageCopyCount(d));
  writeEndPage(out);
  flushOutput(out);
}

}  // namespace qv
