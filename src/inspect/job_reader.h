#pragma once
// The reading side of a printer job: parses and checks a whole job held in
// memory (PJL header, stream header, the binary stream with its pages, images
// and image blocks, the trailer), decodes every coded row into the page's
// planes, and collects what a summary, a dump or a preview needs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "planes.h"

namespace qv {

// 'K', 'C', 'M' or 'Y' for a plane number.
char planeLetter(int plane);

// One plane of a page's image. Rows are stored from page row 0 up to the last
// row a block gave; rows past the stored ones, and rows no block gave, are white.
struct PlaneImage {
  int number = 0;              // kPlaneK ... kPlaneY
  uint32_t width = 0;          // pixels per row (SourceWidth)
  uint32_t rowBytes = 0;       // E
  uint8_t bitsPerPixel = 1;    // 1, or 4 (exposure 0..15 as the printer receives it)
  uint32_t blocks = 0;         // ReadImage blocks of this plane
  uint32_t rowsGiven = 0;      // row entries in those blocks
  uint32_t inkedRows = 0;      // rows given that hold at least one dot
  uint64_t ink = 0;            // dots set (1 bit) or the sum of the exposures (4 bits)
  double coverage = 0;         // percent of the image area, full exposure 15 counting as one dot
  std::vector<uint8_t> data;   // storedRows() rows of rowBytes bytes
  std::vector<uint8_t> given;  // one flag per stored row: a block gave it

  uint32_t storedRows() const {
    return rowBytes == 0 ? 0 : static_cast<uint32_t>(data.size() / rowBytes);
  }
  // The decoded row, or an empty span when it is white by absence.
  std::span<const uint8_t> row(uint32_t y) const {
    if (y >= storedRows()) return {};
    return {data.data() + std::size_t{y} * rowBytes, rowBytes};
  }
  bool rowGiven(uint32_t y) const { return y < given.size() && given[y] != 0; }
  // The dot (0 or 1) or exposure (0..15) at pixel x of page row y.
  unsigned pixel(uint32_t x, uint32_t y) const;
};

struct PageInfo {
  std::size_t offset = 0;  // of the BeginPage operator
  bool hasVendorFlag = false;
  uint8_t vendorFlag = 0;  // the page is announced as turned (0x10)
  uint8_t orientation = 0;
  uint32_t mediaSource = 0;  // ubyte or uint16 value
  std::string mediaSourceName;
  bool mediaSizeIsName = false;
  uint8_t mediaSize = 0;      // the enumeration value, unless a name
  std::string mediaSizeName;  // the name given, or the enumeration's name
  std::string mediaType;
  bool duplex = false;
  uint8_t duplexPageMode = 0;   // 0 no tumble, 0x81 tumble (two-sided only)
  uint8_t simplexPageMode = 0;  // one-sided only
  int64_t originX = 0;          // sum of the SetPageOrigin moves, wide enough for any number
  int64_t originY = 0;
  uint16_t copies = 0;  // PageCopies of EndPage

  bool hasImage = false;
  std::size_t imageOffset = 0;  // of the BeginImage operator
  uint8_t colorMapping = 0;
  uint8_t colorDepth = 0;  // 0 one bit, 1 four bits per pixel
  bool colorJob = false;   // third value of the plane table
  uint16_t sourceWidth = 0;
  uint16_t sourceHeight = 0;
  uint16_t destinationWidth = 0;
  uint16_t destinationHeight = 0;
  uint16_t imageCopies = 0;                    // PageCopies of BeginImage
  uint32_t imageRows = 0;                      // max(SourceHeight, rows the blocks reach)
  std::array<PlaneImage, kPlaneCount> planes;  // by plane number
};

struct JobInfo {
  std::size_t bytes = 0;
  std::vector<std::string> pjl;                               // the PJL lines without their LF
  std::vector<std::pair<std::string, std::string>> settings;  // "@PJL SET KEY=VALUE"
  std::string language;                                       // of "@PJL ENTER LANGUAGE="
  std::string streamComment;  // after the stream header's version, usually empty
  uint8_t measure = 0;
  uint16_t unitsX = 0;
  uint16_t unitsY = 0;
  uint8_t sourceType = 0;
  uint8_t dataOrg = 0;
  std::vector<PageInfo> pages;
};

struct InspectError {
  std::size_t offset = 0;
  std::string what;
};

struct InspectOptions {
  // Keep every page's decoded planes in JobInfo; without, they are dropped
  // after onPage has seen them, so a long job needs one page of memory.
  bool keepPlanes = true;
  // Called at every EndPage with the completed page, planes included.
  std::function<void(const PageInfo&)> onPage;
  // Called with one disassembly line per element (PJL line, operator with its
  // attributes, image block, UEL) and the element's offset.
  std::function<void(std::size_t offset, std::string_view line)> onDump;
  // Upper bound on the decoded planes of one page; a larger image is refused
  // before anything is allocated for it.
  uint64_t maxPageBytes = uint64_t{512} << 20;
};

// Parses and checks a whole job held in memory. Returns true for a valid job;
// otherwise error says where the first fault is and what it is, and info holds
// what was read before it. Never crashes, hangs or allocates without bound,
// whatever the input.
bool inspectJob(std::span<const uint8_t> job, JobInfo& info, InspectError& error,
                const InspectOptions& options = {});

}  // namespace qv
