#pragma once
// Raster streams as the front ends receive them, read by the program itself:
// CUPS raster as CUPS filters get it (sync word "RaSt": version 1, "RaS2":
// version 2, compressed, "RaS3": version 3; each of them byte-reversed in a
// stream written little-endian), PWG raster ("RaS2" with PWG's header) and
// Apple raster ("UNIRAST"). Each page header is read into a
// cups_page_header2_t, and the page's lines are handed out cupsBytesPerLine
// bytes each, decompressed.
//
// Every header is checked before anything is allocated or computed for it,
// so that no stream can make a front end allocate more than a bounded amount:
// - a resolution of 1 to kMaxStreamDpi on each axis;
// - a width and a height each within kMaxSheetInches at that resolution: the
//   family's longest sheet edge with an inch to spare, in either orientation;
// - 1, 2, 4, 8 or 16 bits per colour, the colours of the colour space (1 to
//   15), pixels of at most 240 bits, and cupsBytesPerLine exactly what width,
//   depth and colours need: a line is at most kMaxStreamLineBytes;
// - every field of an enumerated type one of its values, checked as an
//   integer before it is stored;
// - page sizes, margins and imaging boxes, whole or floating, finite and
//   within the sheet bound in points;
// - every string terminated.
// A header that fails them is one line: "Page N has a malformed raster
// header: ..." for values a raster cannot have, "Page N cannot be printed:
// ..." for a well-formed one of more than a sheet. The reader itself holds
// one line and a 64 KiB input buffer.
//
// Results tell a clean end between pages from a stream cut inside a header or
// a page, and both from a malformed header or malformed line data. After any
// result but kOk the stream reads nothing more and repeats that result.
#include <cups/raster.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qv {

inline constexpr unsigned kMaxStreamDpi = 2400;
// 14 in, the longest edge of the family's sheets, and an inch to spare.
inline constexpr unsigned kMaxSheetInches = 15;
inline constexpr unsigned kMaxSheetPoints = kMaxSheetInches * 72;
inline constexpr std::size_t kMaxStreamLineBytes =
    std::size_t{kMaxSheetInches} * kMaxStreamDpi * 240 / 8;

enum class RasterFormat : uint8_t {
  kNone,    // not opened, or not a raster stream
  kCupsV1,  // uncompressed, 420-byte headers
  kCupsV2,  // compressed lines: CUPS raster 2 and PWG raster
  kCupsV3,  // uncompressed
  kApple,   // compressed lines, 32-byte headers
};

enum class RasterResult : uint8_t {
  kOk,
  kEnd,        // the stream ended cleanly: before its first byte, or after a page
  kCut,        // the stream ended inside its file header, a page header or a page
  kMalformed,  // not a raster stream, a header that fails its checks, or bad line data
  kFailed,     // the read callback failed
};

class RasterStream {
 public:
  // Reads up to length bytes into buffer: the count read, 0 at the stream's
  // end, -1 when reading failed (errno says why).
  using Read = std::function<long(uint8_t* buffer, std::size_t length)>;

  explicit RasterStream(Read read);

  // The sync word, and Apple raster's file header. kEnd: not one byte.
  // readHeader opens the stream itself when this was not called.
  RasterResult open();
  // The next page's header. The lines of the page before it that were not
  // read are read past first. kEnd: the stream ended after a page (or, for
  // a stream that says how many pages it has, after its last).
  RasterResult readHeader(cups_page_header2_t& header);
  // The next count lines of the page (at most linesLeft()), count times
  // cupsBytesPerLine bytes; 16-bit samples in the machine's byte order. On a
  // failure linesRead() says how many whole lines reached into.
  RasterResult readLines(uint8_t* into, std::size_t count);
  RasterResult skipLines(std::size_t count);

  // Lines of the current page: cupsHeight, times the colours when planar.
  std::size_t pageLines() const { return pageLines_; }
  std::size_t linesRead() const { return linesRead_; }
  std::size_t linesLeft() const { return pageLines_ - linesRead_; }
  // The page whose header was read last, from 1; 0 before the first.
  int page() const { return page_; }
  RasterFormat format() const { return format_; }
  uint64_t bytesRead() const { return bytesRead_; }
  // After a result other than kOk and kEnd: what went wrong, in one line
  // ("The raster stream ends inside page 2").
  const std::string& problem() const { return problem_; }

 private:
  RasterResult stop(RasterResult result, std::string problem);
  // The result of a read that came short: the stream's end or a failure.
  RasterResult shortRead(const std::string& where);
  bool refill();
  int nextByte() {
    if (at_ == end_ && !refill()) return -1;
    return buffer_[at_++];
  }
  // Bytes into out until length or the stream's end; the count read.
  std::size_t readBytes(uint8_t* out, std::size_t length);
  std::size_t discardBytes(std::size_t length);
  RasterResult parseCupsHeader(const uint8_t* raw, cups_page_header2_t& header);
  RasterResult parseAppleHeader(const uint8_t* raw, cups_page_header2_t& header);
  RasterResult checkHeader(cups_page_header2_t& header);
  // The next line into line_, or line_ kept for a repeated one.
  RasterResult decodeLine();
  RasterResult lines(uint8_t* into, std::size_t count);

  Read read_;
  std::vector<uint8_t> storage_;
  uint8_t* buffer_;  // 64 KiB of storage_, on a page boundary
  std::size_t at_ = 0, end_ = 0;
  bool atEnd_ = false;
  int error_ = 0;  // errno of a failed read
  uint64_t bytesRead_ = 0;

  RasterFormat format_ = RasterFormat::kNone;
  bool opened_ = false;
  bool bigEndian_ = false;
  RasterResult stopped_ = RasterResult::kOk;  // what every call answers once it is not kOk
  std::string problem_;
  uint32_t announcedPages_ = 0;  // 0: the stream does not say

  int page_ = 0;
  std::size_t bytesPerLine_ = 0;
  std::size_t unit_ = 1;  // bytes of a run's pixel
  uint8_t white_ = 0xFF;
  bool swap16_ = false;
  std::size_t pageLines_ = 0;
  std::size_t linesRead_ = 0;
  unsigned repeats_ = 0;  // further copies of line_ still to come
  std::vector<uint8_t> line_;
};

// A Read over a descriptor (a pipe or a file; it stays the caller's). A read
// that a signal interrupts, or that would block, is tried again unless
// giveUp() says otherwise; with waitMs >= 0 it is also asked that often while
// a pipe has nothing to read. Given up, the read fails with EINTR.
RasterStream::Read descriptorRead(int fd, std::function<bool()> giveUp = {}, int waitMs = -1);

}  // namespace qv
