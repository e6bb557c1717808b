/*
 * Turns a source of bytes into checked page headers and decompressed raster lines. The read
 * callback fills a page-aligned buffer, which readBytes, discardBytes and nextByte drain. open
 * recognises the format from the sync word, readHeader parses a header and has it checked, and
 * readLines and skipLines both go through lines. checkHeader sets the line length, run unit, fill
 * byte and swap flag that the line code relies on, so a header must be accepted before lines are
 * taken. Failures end in stop, whose stored result answers later calls. descriptorRead builds a
 * callback over a file descriptor.
 */
#include "raster/raster_stream.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace qv {
namespace {

constexpr std::size_t kBufferBytes = 1 << 16;
constexpr std::size_t kPageBytes = 4096;
constexpr std::size_t kCupsHeaderBytes = 1796;
constexpr std::size_t kV1HeaderBytes = 420;
constexpr std::size_t kAppleHeaderBytes = 32;
// Header bytes are copied straight onto the struct, so its layout must match the stream's byte for
// byte. The second assertion pins where a version 1 header ends: just before cupsNumColors.
static_assert(sizeof(cups_page_header2_t) == kCupsHeaderBytes);
static_assert(offsetof(cups_page_header2_t, cupsNumColors) == kV1HeaderBytes);

// The 4-byte words of a CUPS header: from AdvanceDistance to the last of
// cupsReal. Everything before and after them is strings.
constexpr std::size_t kFirstWord = offsetof(cups_page_header2_t, AdvanceDistance);
// The words stop where the strings resume; byte-swapping cupsString would scramble its text.
constexpr std::size_t kEndOfWords = offsetof(cups_page_header2_t, cupsString);

// The offset finds the value in the raw bytes, the name goes into the message. There is no lower
// bound because the values are read as unsigned.
struct EnumField {
  std::size_t offset;
  const char* name;
  uint32_t last;  // the enumeration's values are 0 to last
};

// Offset and printed name come from the same token, so a message cannot name a field other than
// the one tested.
#define QV_FIELD(name, last) \
  { offsetof(cups_page_header2_t, name), #name, last }
// cupsColorSpace is absent because its values are not one run from 0; coloursOfSpace vets it
// instead.
constexpr EnumField kEnumFields[] = {
    QV_FIELD(AdvanceMedia, CUPS_ADVANCE_PAGE),
    QV_FIELD(Collate, CUPS_TRUE),
    QV_FIELD(CutMedia, CUPS_CUT_PAGE),
    QV_FIELD(Duplex, CUPS_TRUE),
    QV_FIELD(InsertSheet, CUPS_TRUE),
    QV_FIELD(Jog, CUPS_JOG_SET),
    QV_FIELD(LeadingEdge, CUPS_EDGE_LEFT),
    QV_FIELD(ManualFeed, CUPS_TRUE),
    QV_FIELD(MirrorPrint, CUPS_TRUE),
    QV_FIELD(NegativePrint, CUPS_TRUE),
    QV_FIELD(Orientation, CUPS_ORIENT_270),
    QV_FIELD(OutputFaceUp, CUPS_TRUE),
    QV_FIELD(Separations, CUPS_TRUE),
    QV_FIELD(TraySwitch, CUPS_TRUE),
    QV_FIELD(Tumble, CUPS_TRUE),
    QV_FIELD(cupsColorOrder, CUPS_ORDER_PLANAR),
};
#undef QV_FIELD

// The colours of a colour space; 0 for a value that is none.
unsigned coloursOfSpace(uint32_t space) {
  // Takes the plain integer, not the enumeration, because parseCupsHeader asks about a value it
  // has not yet accepted.
  switch (space) {
    case CUPS_CSPACE_W:
    case CUPS_CSPACE_K:
    case CUPS_CSPACE_WHITE:
    case CUPS_CSPACE_GOLD:
    case CUPS_CSPACE_SILVER:
    case CUPS_CSPACE_SW:
      return 1;
    case CUPS_CSPACE_RGB:
    case CUPS_CSPACE_CMY:
    case CUPS_CSPACE_YMC:
    case CUPS_CSPACE_CIEXYZ:
    case CUPS_CSPACE_CIELab:
    case CUPS_CSPACE_SRGB:
    case CUPS_CSPACE_ADOBERGB:
      return 3;
    case CUPS_CSPACE_RGBA:
    case CUPS_CSPACE_CMYK:
    case CUPS_CSPACE_YMCK:
    case CUPS_CSPACE_KCMY:
    case CUPS_CSPACE_GMCK:
    case CUPS_CSPACE_GMCS:
    case CUPS_CSPACE_RGBW:
      return 4;
    case CUPS_CSPACE_KCMYcm:
      return 6;
    default:
      // The ICC and device spaces are numbered by their colours, so the distance from the first
      // gives the count: ICC1 gives 1, ICC3 gives 3, ICCF gives 15.
      if (space >= CUPS_CSPACE_ICC1 && space <= CUPS_CSPACE_ICCF)
        return space - CUPS_CSPACE_ICC1 + 1;
      if (space >= CUPS_CSPACE_DEVICE1 && space <= CUPS_CSPACE_DEVICEF)
        return space - CUPS_CSPACE_DEVICE1 + 1;
      return 0;
  }
}

// What "fill the rest of the line" fills with: white, full for the additive
// spaces and empty for the others.
uint8_t whiteOf(cups_cspace_t space) {
  // The same byte serves at any depth, since all bits set is full and all bits clear is empty for
  // 1-bit and 16-bit samples alike.
  switch (space) {
    case CUPS_CSPACE_W:
    case CUPS_CSPACE_RGB:
    case CUPS_CSPACE_RGBA:
    case CUPS_CSPACE_RGBW:
    case CUPS_CSPACE_SW:
    case CUPS_CSPACE_SRGB:
    case CUPS_CSPACE_ADOBERGB:
      return 0xFF;
    default:
      return 0x00;
  }
}

// Each byte is widened before the shift; as a promoted int, a top byte of 0x80 or more would be
// shifted into the sign bit. The bytes 00 00 01 A4 give 420 on any machine.
uint32_t bigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint32_t littleEndian32(const uint8_t* p) {
  return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}
// An odd last byte stays where it is, which matters when a read ends in the middle of a sample: 5
// bytes swap as two pairs and leave the fifth.
void swapPairs(uint8_t* bytes, std::size_t length) {
  for (std::size_t i = 0; i + 1 < length; i += 2) std::swap(bytes[i], bytes[i + 1]);
}

// Copies instead of casting the pointer, since a byte array promises no alignment for a uint32_t.
// The word must already be in the machine's order.
uint32_t wordAt(const uint8_t* raw, std::size_t offset) {
  uint32_t v;
  std::memcpy(&v, raw + offset, sizeof v);
  return v;
}

std::string str(uint64_t v) {
  return std::to_string(v);
}

// The Apple raster colour spaces, by their code, and their media types.
constexpr cups_cspace_t kAppleSpaces[] = {
    CUPS_CSPACE_SW, CUPS_CSPACE_SRGB, CUPS_CSPACE_CIELab, CUPS_CSPACE_ADOBERGB,
    CUPS_CSPACE_W,  CUPS_CSPACE_RGB,  CUPS_CSPACE_CMYK};
// The last entry also serves codes beyond the table, so "other" has to stay last.
constexpr const char* kAppleMediaTypes[] = {"auto",
                                            "stationery",
                                            "transparency",
                                            "envelope",
                                            "cardstock",
                                            "labels",
                                            "stationery-letterhead",
                                            "disc",
                                            "photographic-matte",
                                            "photographic-satin",
                                            "photographic-semi-gloss",
                                            "photographic-glossy",
                                            "photographic-high-gloss",
                                            "other"};

// strncpy writes no terminator when the text fills its limit, hence the explicit one in the last
// byte.
void copyString(char (&to)[64], const char* from) {
  std::strncpy(to, from, sizeof to - 1);
  to[sizeof to - 1] = '\0';
}

}  // namespace

RasterStream::RasterStream(Read read)
    : read_(std::move(read)), storage_(kBufferBytes + kPageBytes) {
  // On a page boundary: the kernel copies a file's pages into a buffer that
  // is not aligned with them four times slower.
  const auto address = reinterpret_cast<std::uintptr_t>(storage_.data());
  // Moves up to the next boundary; the extra page in storage_ leaves room for it. An address 16
  // past a boundary moves by 4080, and the outer remainder turns a move of 4096 into 0 for one
  // already aligned. buffer_ points into storage_, so resizing that vector would leave it
  // dangling.
  buffer_ = storage_.data() + (kPageBytes - address % kPageBytes) % kPageBytes;
}

// Stores result and message together and hands the result back, so a caller can stop the stream
// and return in one statement.
RasterResult RasterStream::stop(RasterResult result, std::string problem) {
  stopped_ = result;
  problem_ = std::move(problem);
  return result;
}

// Overwrites the buffer, so it may be called only when at_ has reached end_. At the end or on
// failure both stay equal, the buffer still counts as empty, and the flag keeps the source from
// being asked again.
bool RasterStream::refill() {
  if (atEnd_ || error_) return false;
  for (;;) {
    const long n = read_(buffer_, kBufferBytes);
    if (n > 0) {
      at_ = 0;
      end_ = static_cast<std::size_t>(n);
      bytesRead_ += end_;
      return true;
    }
    if (n == 0) {
      atEnd_ = true;
    } else {
      // A nonzero error_ is what marks a failure, so EIO stands in when the callback left errno at
      // 0.
      error_ = errno ? errno : EIO;
    }
    return false;
  }
}

// Loops over short reads, as a pipe gives them, so a count below length means the end or a
// failure. Callers compare the count and leave it to shortRead to tell which.
std::size_t RasterStream::readBytes(uint8_t* out, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    // Buffered bytes go first to keep the order. With 1000 bytes buffered and 200000 wanted, 1000
    // are copied and the other 199000 are asked for directly; once less than 64 KiB is missing,
    // the rest comes through the buffer.
    if (at_ == end_) {
      // Whole lines of an uncompressed page go straight where they belong:
      // one read for many of them, no copy through the buffer.
      if (length - done >= kBufferBytes) {
        // This path bypasses refill, so it has to honour and set the same end and error flags
        // itself.
        if (atEnd_ || error_) break;
        const long n = read_(out + done, length - done);
        if (n > 0) {
          done += static_cast<std::size_t>(n);
          bytesRead_ += static_cast<uint64_t>(n);
          continue;
        }
        if (n == 0) {
          atEnd_ = true;
        } else {
          error_ = errno ? errno : EIO;
        }
        break;
      }
      if (!refill()) break;
    }
    const std::size_t n = std::min(end_ - at_, length - done);
    std::memcpy(out + done, buffer_ + at_, n);
    at_ += n;
    done += n;
  }
  return done;
}

// Goes through the buffer whatever the length, as there is no destination to read into; the bytes
// still count in bytesRead_.
std::size_t RasterStream::discardBytes(std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    if (at_ == end_ && !refill()) break;
    const std::size_t n = std::min(end_ - at_, length - done);
    at_ += n;
    done += n;
  }
  return done;
}

RasterResult RasterStream::shortRead(const std::string& where) {
  // A failure is looked at first, so that a read error is not reported as a stream that was cut.
  if (error_) {
    return stop(RasterResult::kFailed,
                "The raster stream could not be read: " + std::string(std::strerror(error_)));
  }
  return stop(RasterResult::kCut, "The raster stream ends inside " + where);
}

RasterResult RasterStream::open() {
  if (stopped_ != RasterResult::kOk) return stopped_;
  // A second pass would take the bytes after the sync word for another sync word.
  if (opened_) return RasterResult::kOk;
  opened_ = true;
  uint8_t sync[4];
  const std::size_t got = readBytes(sync, sizeof sync);
  if (got == 0 && !error_) return stop(RasterResult::kEnd, "");
  if (got < sizeof sync && error_) return shortRead("its sync word");
  // A stream that ends after 1 to 3 bytes gets here too. Its short word matches no entry, so it is
  // reported as not being a raster stream rather than as cut.
  const std::string word(reinterpret_cast<const char*>(sync), got);
  struct Sync {
    const char* word;
    RasterFormat format;
    bool bigEndian;
  };
  static constexpr Sync kSyncs[] = {
      {"RaSt", RasterFormat::kCupsV1, true}, {"tSaR", RasterFormat::kCupsV1, false},
      {"RaS2", RasterFormat::kCupsV2, true}, {"2SaR", RasterFormat::kCupsV2, false},
      {"RaS3", RasterFormat::kCupsV3, true}, {"3SaR", RasterFormat::kCupsV3, false},
      {"UNIR", RasterFormat::kApple, true},
  };
  for (const Sync& s : kSyncs) {
    // The word is compared as bytes in stream order, so one match settles both the format and the
    // byte order of the header words.
    if (word == s.word) {
      format_ = s.format;
      bigEndian_ = s.bigEndian;
    }
  }
  if (format_ == RasterFormat::kNone) {
    return stop(RasterResult::kMalformed, "The input is not a raster stream");
  }
  if (format_ == RasterFormat::kApple) {
    // "UNIRAST", a zero byte and the number of pages (0 when the writer did
    // not know it).
    uint8_t rest[8];
    const std::size_t n = readBytes(rest, sizeof rest);
    // The four bytes compared include the zero after "AST". They are tested before the length, so
    // other data that happens to start with "UNIR" is called no raster stream even when it is
    // short.
    if (n >= 4 && std::memcmp(rest, "AST", 4) != 0) {
      format_ = RasterFormat::kNone;
      return stop(RasterResult::kMalformed, "The input is not a raster stream");
    }
    if (n < sizeof rest) return shortRead("its file header");
    announcedPages_ = bigEndian32(rest + 4);
  }
  return RasterResult::kOk;
}

RasterResult RasterStream::readHeader(cups_page_header2_t& header) {
  if (const RasterResult opened = open(); opened != RasterResult::kOk) return opened;
  // Without this the next header would be taken from the middle of the previous page's pixels.
  if (page_ > 0 && linesLeft() > 0) {
    if (const RasterResult skipped = skipLines(linesLeft()); skipped != RasterResult::kOk)
      return skipped;
  }
  const std::size_t size = format_ == RasterFormat::kApple    ? kAppleHeaderBytes
                           : format_ == RasterFormat::kCupsV1 ? kV1HeaderBytes
                                                              : kCupsHeaderBytes;
  // Zero-filled: a version 1 header has none of the fields after its 420 bytes.
  uint8_t raw[kCupsHeaderBytes] = {};
  const std::size_t got = readBytes(raw, size);
  const int number = page_ + 1;
  if (got == 0 && !error_) {
    // With 5 pages announced, an end after page 3 is a cut stream, not a clean end. A count of 0
    // switches the test off, and pages beyond the announced number are still read.
    if (announcedPages_ > 0 && static_cast<uint32_t>(page_) < announcedPages_) {
      return stop(RasterResult::kCut, "The raster stream ends after page " + str(page_) +
                                          " of the " + str(announcedPages_) + " it announces");
    }
    return stop(RasterResult::kEnd, "");
  }
  if (got < size) return shortRead("the header of page " + str(number));
  // Set before parsing, because the messages of the parsers and of checkHeader take the page
  // number from here.
  page_ = number;
  // No lines are left to take until checkHeader accepts the header and sets the real count.
  pageLines_ = linesRead_ = 0;
  repeats_ = 0;
  const RasterResult parsed = format_ == RasterFormat::kApple ? parseAppleHeader(raw, header)
                                                              : parseCupsHeader(raw, header);
  if (parsed != RasterResult::kOk) return parsed;
  return checkHeader(header);
}

// Converts the words to the machine's order in a copy, vets the enumerations there, and only then
// fills the caller's header, which stays untouched when a value is refused.
RasterResult RasterStream::parseCupsHeader(const uint8_t* raw, cups_page_header2_t& header) {
  uint8_t host[kCupsHeaderBytes];
  std::memcpy(host, raw, sizeof host);
  for (std::size_t at = kFirstWord; at < kEndOfWords; at += 4) {
    const uint32_t v = bigEndian_ ? bigEndian32(raw + at) : littleEndian32(raw + at);
    std::memcpy(host + at, &v, sizeof v);
  }
  const std::string bad = "Page " + str(page_) + " has a malformed raster header: ";
  // Enumerations are checked as the integers they arrive as: only a value of
  // the type is ever stored in one.
  for (const EnumField& f : kEnumFields) {
    const uint32_t v = wordAt(host, f.offset);
    // A Collate of 2, for example, is refused with "Collate is 2 (0 to 1 only)".
    if (v > f.last) {
      return stop(RasterResult::kMalformed,
                  bad + f.name + " is " + str(v) + " (0 to " + str(f.last) + " only)");
    }
  }
  const uint32_t space = wordAt(host, offsetof(cups_page_header2_t, cupsColorSpace));
  if (coloursOfSpace(space) == 0) {
    return stop(RasterResult::kMalformed, bad + "unknown colour space " + str(space));
  }
  std::memcpy(&header, host, sizeof header);
  // Version 1 headers have no colour count: the colour space says it.
  if (format_ == RasterFormat::kCupsV1) header.cupsNumColors = 0;
  return RasterResult::kOk;
}

// Translates the 32 bytes into the equivalent CUPS header, so that checkHeader and the callers
// need no separate case for this format.
RasterResult RasterStream::parseAppleHeader(const uint8_t* raw, cups_page_header2_t& header) {
  const std::string bad = "Page " + str(page_) + " has a malformed raster header: ";
  const unsigned bits = raw[0], space = raw[1], duplex = raw[2];
  if (space >= std::size(kAppleSpaces)) {
    return stop(RasterResult::kMalformed, bad + "unknown Apple raster colour space " + str(space));
  }
  const unsigned colours = coloursOfSpace(kAppleSpaces[space]);
  // The byte holds bits per pixel: with three colours, 24 gives 8 per colour and 48 gives 16,
  // while 32 is refused because it does not divide by 3. Each space in the table has at least one
  // colour, so the divisor is not 0.
  if (bits == 0 || bits % colours != 0 || (bits / colours != 8 && bits / colours != 16)) {
    return stop(RasterResult::kMalformed, bad + "pixels of " + str(bits) + " bits for " +
                                              str(colours) + " colours of 8 or 16 bits");
  }
  // 1 (or 0) one-sided, 2 two-sided turned at the short edge, 3 at the long edge.
  if (duplex > 3) {
    return stop(RasterResult::kMalformed, bad + "unknown Apple raster duplex mode " + str(duplex));
  }
  header = cups_page_header2_t{};
  copyString(header.MediaClass, "PwgRaster");
  copyString(header.MediaType,
             kAppleMediaTypes[std::min<std::size_t>(raw[4], std::size(kAppleMediaTypes) - 1)]);
  header.cupsColorSpace = kAppleSpaces[space];
  header.cupsNumColors = colours;
  header.cupsBitsPerPixel = bits;
  header.cupsBitsPerColor = bits / colours;
  header.cupsColorOrder = CUPS_ORDER_CHUNKED;
  header.cupsWidth = bigEndian32(raw + 12);
  header.cupsHeight = bigEndian32(raw + 16);
  const uint32_t dpi = bigEndian32(raw + 20);
  header.HWResolution[0] = header.HWResolution[1] = dpi;
  // The line's length is only checked against what the width needs: the
  // width's own bound comes first.
  const uint64_t bytes = uint64_t{header.cupsWidth} * bits / 8;
  // A length beyond 32 bits becomes 0, which cannot equal the length checkHeader works out, so the
  // header is refused instead of passing with a truncated value.
  header.cupsBytesPerLine = bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
  // Guards the divisions; a resolution outside the range is left for checkHeader to refuse. A
  // width of 4960 at 600 dpi gives a PageSize of 595 and a cupsPageSize of 595.2.
  if (dpi > 0 && dpi <= kMaxStreamDpi) {
    // The sheet is the raster; PageSize in whole points as CUPS has it.
    header.PageSize[0] = static_cast<unsigned>(uint64_t{header.cupsWidth} * 72 / dpi);
    header.PageSize[1] = static_cast<unsigned>(uint64_t{header.cupsHeight} * 72 / dpi);
    header.cupsPageSize[0] = static_cast<float>(header.cupsWidth * 72.0 / dpi);
    header.cupsPageSize[1] = static_cast<float>(header.cupsHeight * 72.0 / dpi);
  }
  header.Duplex = duplex >= 2 ? CUPS_TRUE : CUPS_FALSE;
  header.Tumble = duplex == 2 ? CUPS_TRUE : CUPS_FALSE;
  header.MediaPosition = raw[5];
  // PWG's integers: the page count, no alternate primary, the print quality.
  header.cupsInteger[0] = announcedPages_;
  header.cupsInteger[7] = 0xFFFFFF;
  header.cupsInteger[8] = raw[3];
  return RasterResult::kOk;
}

// Works in two stages, first values no raster can have, then sizes beyond a sheet, which get a
// different message. The reader's own members are set only after both, so a refused header leaves
// no line layout behind.
RasterResult RasterStream::checkHeader(cups_page_header2_t& h) {
  const std::string bad = "Page " + str(page_) + " has a malformed raster header: ";
  const auto refuse = [&](const std::string& why) {
    return stop(RasterResult::kMalformed, bad + why);
  };
  // No string may run past its field.
  char(*strings[])[64] = {&h.MediaClass,      &h.MediaColor,     &h.MediaType,
                          &h.OutputType,      &h.cupsMarkerType, &h.cupsRenderingIntent,
                          &h.cupsPageSizeName};
  // An overlong string is cut, not refused: one that fills all 64 bytes loses its last character.
  for (auto* s : strings) (*s)[63] = '\0';
  for (auto& s : h.cupsString) s[63] = '\0';

  const unsigned spaceColours = coloursOfSpace(h.cupsColorSpace);
  // A count of 0, as version 1 headers have it, means the count of the colour space.
  unsigned colours = h.cupsNumColors == 0 ? spaceColours : h.cupsNumColors;
  // KCMYcm rasters come with four colours as well as six.
  const bool sixAsFour = h.cupsColorSpace == CUPS_CSPACE_KCMYcm && colours == 4;
  if (colours != spaceColours && !sixAsFour) {
    return refuse(str(h.cupsNumColors) + " colours in colour space " + str(h.cupsColorSpace) +
                  ", which has " + str(spaceColours));
  }
  h.cupsNumColors = colours;
  const unsigned bpc = h.cupsBitsPerColor;
  if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) {
    return refuse("depth of " + str(bpc) + " bits per colour (1, 2, 4, 8 or 16)");
  }
  const unsigned bpp = h.cupsBitsPerPixel;
  const bool chunked = h.cupsColorOrder == CUPS_ORDER_CHUNKED;
  if (chunked) {
    // Small pixels must divide a byte evenly and larger ones must fill whole bytes. Three 1-bit
    // colours therefore need pixels padded to 4 bits; pixels of 3 bits are refused.
    const bool whole = bpp < 8 ? bpp == 1 || bpp == 2 || bpp == 4 : bpp % 8 == 0;
    if (bpp > 240 || !whole || bpp % bpc != 0 || bpp < bpc * colours) {
      return refuse("pixels of " + str(bpp) + " bits for " + str(colours) + " colours of " +
                    str(bpc) + " bits");
    }
  } else if (bpp > 240) {
    return refuse("pixels of " + str(bpp) + " bits");
  }
  const unsigned xdpi = h.HWResolution[0], ydpi = h.HWResolution[1];
  if (xdpi == 0 || ydpi == 0) {
    return refuse("resolution " + str(xdpi) + "x" + str(ydpi) + " dpi");
  }
  if (h.cupsWidth == 0 || h.cupsHeight == 0) {
    return refuse("raster size " + str(h.cupsWidth) + "x" + str(h.cupsHeight) + " pixels");
  }
  // In 64 bits no width and depth overflow.
  const uint64_t width = h.cupsWidth;
  const uint64_t need = h.cupsColorOrder == CUPS_ORDER_CHUNKED  ? (width * bpp + 7) / 8
                        : h.cupsColorOrder == CUPS_ORDER_BANDED ? colours * ((width * bpc + 7) / 8)
                                                                : (width * bpc + 7) / 8;
  if (h.cupsBytesPerLine != need) {
    return refuse("raster line of " + str(h.cupsBytesPerLine) + " bytes where " + str(h.cupsWidth) +
                  " pixels need " + str(need));
  }
  for (float v :
       {h.cupsBorderlessScalingFactor, h.cupsPageSize[0], h.cupsPageSize[1], h.cupsImagingBBox[0],
        h.cupsImagingBBox[1], h.cupsImagingBBox[2], h.cupsImagingBBox[3]}) {
    // The finiteness test is needed because NaN compares false with everything and would pass the
    // range checks here and below.
    if (!std::isfinite(v) || v < 0) {
      return refuse("page size, imaging box or scaling factor of " + std::to_string(v));
    }
  }

  // A well-formed header, but of more than a sheet: not read at all.
  const std::string tooLarge = "Page " + str(page_) + " cannot be printed: ";
  const auto refuseSize = [&](const std::string& why) {
    return stop(RasterResult::kMalformed, tooLarge + why);
  };
  if (xdpi > kMaxStreamDpi || ydpi > kMaxStreamDpi) {
    return refuseSize("raster resolution " + str(xdpi) + "x" + str(ydpi) + " dpi (at most " +
                      str(kMaxStreamDpi) + ")");
  }
  // At 600 dpi this allows 9000 pixels; each axis has its own limit because the two resolutions
  // may differ.
  const uint64_t maxWidth = uint64_t{kMaxSheetInches} * xdpi;
  const uint64_t maxHeight = uint64_t{kMaxSheetInches} * ydpi;
  if (h.cupsWidth > maxWidth || h.cupsHeight > maxHeight) {
    return refuseSize("raster size " + str(h.cupsWidth) + "x" + str(h.cupsHeight) +
                      " pixels (at most " + str(maxWidth) + "x" + str(maxHeight) + ", " +
                      str(kMaxSheetInches) + " in at " + str(xdpi) + "x" + str(ydpi) + " dpi)");
  }
  for (unsigned v :
       {h.PageSize[0], h.PageSize[1], h.Margins[0], h.Margins[1], h.ImagingBoundingBox[0],
        h.ImagingBoundingBox[1], h.ImagingBoundingBox[2], h.ImagingBoundingBox[3]}) {
    if (v > kMaxSheetPoints) {
      return refuseSize("page size, margin or imaging box of " + str(v) + " points (at most " +
                        str(kMaxSheetPoints) + ")");
    }
  }
  for (float v : {h.cupsPageSize[0], h.cupsPageSize[1], h.cupsImagingBBox[0], h.cupsImagingBBox[1],
                  h.cupsImagingBBox[2], h.cupsImagingBBox[3]}) {
    if (v > kMaxSheetPoints) {
      return refuseSize("page size or imaging box of " + std::to_string(v) + " points (at most " +
                        str(kMaxSheetPoints) + ")");
    }
  }

  bytesPerLine_ = h.cupsBytesPerLine;
  // Chunked runs repeat whole pixels, banded and planar ones a single sample. Rounding up makes
  // the unit at least a byte: 24-bit pixels give 3, and 1-bit pixels give 1, a byte of 8 pixels.
  unit_ = chunked ? (bpp + 7) / 8 : (bpc + 7) / 8;
  white_ = whiteOf(h.cupsColorSpace);
  // 16-bit samples are handed out in the machine's order, as libcups does.
  swap16_ = bpc == 16 && bigEndian_ != (std::endian::native == std::endian::big);
  // Four colours in planar order with a height of 3300 make 13200 lines.
  pageLines_ = std::size_t{h.cupsHeight} * (h.cupsColorOrder == CUPS_ORDER_PLANAR ? colours : 1);
  if (format_ == RasterFormat::kCupsV2 || format_ == RasterFormat::kApple) {
    // The uncompressed formats are read straight into the caller's memory and need no line of
    // their own.
    line_.resize(bytesPerLine_);
  }
  // A PWG raster document may say how many pages it has.
  if (page_ == 1 && format_ == RasterFormat::kCupsV2 &&
      std::strcmp(h.MediaClass, "PwgRaster") == 0) {
    announcedPages_ = h.cupsInteger[0];
  }
  return RasterResult::kOk;
}

// Leaves the decoded line in line_, and must keep it intact while repeats_ is above 0. Counting
// the line in linesRead_ is left to lines.
RasterResult RasterStream::decodeLine() {
  if (repeats_ > 0) {
    --repeats_;
    return RasterResult::kOk;
  }
  const auto cut = [&] { return shortRead("page " + str(page_)); };
  const auto bad = [&](const std::string& why) {
    return stop(RasterResult::kMalformed, "Page " + str(page_) +
                                              " has malformed raster data: line " +
                                              str(linesRead_ + 1) + " " + why);
  };
  // The line's repeat count, then runs of pixels: 0 to 127, one pixel that
  // comes n + 1 times; 129 to 255, 257 - n pixels as they are; 128, white to
  // the line's end.
  const int repeat = nextByte();
  if (repeat < 0) return cut();
  // The count is of further copies, and the line itself takes one place: with 10 lines left, 9 is
  // the highest accepted.
  if (static_cast<std::size_t>(repeat) >= pageLines_ - linesRead_) {
    return bad("repeats past the page's end");
  }
  uint8_t* line = line_.data();
  std::size_t at = 0;
  while (at < bytesPerLine_) {
    const int code = nextByte();
    if (code < 0) return cut();
    if (code == 128) {
      std::memset(line + at, white_, bytesPerLine_ - at);
      break;
    }
    // With a 3-byte unit, code 2 is one pixel repeated to 9 bytes, and code 254 is 3 literal
    // pixels, also 9 bytes.
    const std::size_t bytes = (code < 128 ? code + 1u : 257u - code) * unit_;
    // Tested before anything is written, since line_ is exactly one line long.
    if (bytes > bytesPerLine_ - at) return bad("has a run past its end");
    if (code < 128) {
      if (readBytes(line + at, unit_) < unit_) return cut();
      // The pixel doubles until the run is full.
      for (std::size_t filled = unit_; filled < bytes; filled *= 2) {
        std::memcpy(line + at + filled, line + at, std::min(filled, bytes - filled));
      }
    } else if (readBytes(line + at, bytes) < bytes) {
      return cut();
    }
    at += bytes;
  }
  // Swapped once, when decoded. Repeated lines reuse the result, so swapping at each hand-out
  // would undo it for every second copy.
  if (swap16_) swapPairs(line, bytesPerLine_);
  repeats_ = static_cast<unsigned>(repeat);
  return RasterResult::kOk;
}

// A null into reads past the lines instead of delivering them. Asking for more lines than the page
// has stops the stream for good, like any other failure.
RasterResult RasterStream::lines(uint8_t* into, std::size_t count) {
  if (stopped_ != RasterResult::kOk) return stopped_;
  if (page_ == 0 || count > linesLeft()) {
    return stop(RasterResult::kMalformed, "More lines asked for than page " + str(page_) + " has");
  }
  // Keeps the byte count below from wrapping around. The divisor is not 0, as an accepted header
  // has at least one pixel per line.
  if (count > SIZE_MAX / bytesPerLine_) {
    return stop(RasterResult::kMalformed, "Too many lines asked for at once");
  }
  if (format_ == RasterFormat::kCupsV1 || format_ == RasterFormat::kCupsV3) {
    const std::size_t bytes = count * bytesPerLine_;
    const std::size_t got = into ? readBytes(into, bytes) : discardBytes(bytes);
    if (into && swap16_) swapPairs(into, got);
    // Counts whole lines only: 2500 bytes of 1000-byte lines count as 2, though the partial third
    // has been written to into as well.
    linesRead_ += got / bytesPerLine_;
    return got < bytes ? shortRead("page " + str(page_)) : RasterResult::kOk;
  }
  for (std::size_t i = 0; i < count; ++i) {
    // Skipping has to decode too, because where a compressed line ends is known only from its
    // codes.
    if (const RasterResult r = decodeLine(); r != RasterResult::kOk) return r;
    if (into) std::memcpy(into + i * bytesPerLine_, line_.data(), bytesPerLine_);
    // Raised line by line, since decodeLine measures the lines left and numbers its messages from
    // it.
    ++linesRead_;
  }
  return RasterResult::kOk;
}

RasterResult RasterStream::readLines(uint8_t* into, std::size_t count) {
  return lines(into, count);
}

RasterResult RasterStream::skipLines(std::size_t count) {
  return lines(nullptr, count);
}

RasterStream::Read descriptorRead(int fd, std::function<bool()> giveUp, int waitMs) {
  return [fd, giveUp = std::move(giveUp), waitMs](uint8_t* buffer, std::size_t length) -> long {
    // Without a giveUp function the answer is no, and the read keeps trying.
    const auto givenUp = [&] { return giveUp && giveUp(); };
    for (;;) {
      // Waits before reading, so that a blocking descriptor does not sit in read without giveUp
      // being asked.
      if (waitMs >= 0) {
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, waitMs);
        // A timeout and an interrupting signal both lead to the question; other poll errors go
        // back with errno as poll set it.
        if (ready <= 0) {
          if (ready < 0 && errno != EINTR) return -1;
          if (givenUp()) {
            // Set after giveUp has run, which may have changed errno; the stream keeps this value
            // as the reason for the failure.
            errno = EINTR;
            return -1;
          }
          continue;
        }
      }
      const ssize_t n = ::read(fd, buffer, length);
      // Zero is passed on as the end of the input, and a short count is fine because the stream
      // asks again.
      if (n >= 0) return n;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A non-blocking descriptor waits here instead of spinning. With a negative waitMs the
        // wait has no time limit, so giveUp is asked only once poll returns.
        pollfd wait{fd, POLLIN, 0};
        ::poll(&wait, 1, waitMs);
      } else if (errno != EINTR) {
        return -1;
      }
      // A cancelled job is not kept waiting for input that may never come.
      if (givenUp()) {
        errno = EINTR;
        return -1;
      }
    }
  };
}

}  // namespace qv
