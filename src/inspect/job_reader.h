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

// A stretch of page rows that one block gave, stored one after the other.
struct RowRun {
  uint32_t first = 0;   // page row
  uint32_t count = 0;   // rows
  uint32_t stored = 0;  // index of its first row among the plane's stored rows
};

inline constexpr uint32_t kNoRow = UINT32_MAX;

// One plane of a page's image. Only the rows that blocks gave are stored, so a
// page costs what it carries, wherever its rows lie; every other row is white.
struct PlaneImage {
  int number = 0;             // kPlaneK ... kPlaneY
  uint32_t width = 0;         // pixels per row (SourceWidth)
  uint32_t rowBytes = 0;      // E
  uint8_t bitsPerPixel = 1;   // 1, or 4 (exposure 0..15 as the printer receives it)
  uint32_t blocks = 0;        // ReadImage blocks of this plane
  uint32_t rowsGiven = 0;     // row entries in those blocks
  uint32_t inkedRows = 0;     // rows given that hold at least one dot
  uint64_t ink = 0;           // dots set (1 bit) or the sum of the exposures (4 bits)
  double coverage = 0;        // percent of the image area, full exposure 15 counting as one dot
  std::vector<uint8_t> data;  // the rows given, rowBytes bytes each, in the order they came
  std::vector<RowRun> runs;   // where those rows lie on the page, by first row

  // One past the last page row a block gave; 0 when none did.
  uint32_t storedRows() const { return runs.empty() ? 0 : runs.back().first + runs.back().count; }
  // The decoded row, or an empty span when it is white by absence.
  std::span<const uint8_t> row(uint32_t y) const;
  bool rowGiven(uint32_t y) const;
  // The first row at or after y that a block gave, or kNoRow.
  uint32_t nextGivenRow(uint32_t y) const;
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

  // Announced as turned: its rows come bottom-up, and the printer turns the
  // page, so that on the sheet it reads upright.
  bool turned() const { return hasVendorFlag && vendorFlag == 0x10; }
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
  std::vector<PageInfo> pages;  // without keepPages, only a page the job ends inside

  // The job was ended by a cancel (or SIGTERM) as the filters end one: the
  // stream breaks off where nothing is half written, inside the session,
  // and the job ends there with kTerminationPadBytes zero bytes and the
  // trailer (CloseDataSource, EndSession, two UELs), exactly. inspectJob
  // then returns false: the job is whole up to the cut, but not complete.
  bool cancelled = false;
  std::size_t cancelledAt = 0;   // offset of the zero bytes
  bool cancelledInPage = false;  // inside a page, else between pages
  std::size_t pagesEnded = 0;    // pages whole before the cut
};

struct InspectError {
  std::size_t offset = 0;
  std::string what;
};

struct InspectOptions {
  // Keep every page's decoded planes in JobInfo. Without, a page's rows are
  // stored only for onPage and dropped after it has seen them, so a long job
  // needs one page of memory; with neither, no row is stored at all.
  bool keepPlanes = true;
  // Keep every page in JobInfo::pages. Without, a page is gone once onPage
  // has seen it, so the pages of a long job cost no memory either.
  bool keepPages = true;
  // Called at every EndPage with the completed page, planes included unless
  // onPagePlanes is off: then it sees the figures alone.
  std::function<void(const PageInfo&)> onPage;
  bool onPagePlanes = true;
  // Called with one disassembly line per element (PJL line, operator with its
  // attributes, image block, UEL) and the element's offset.
  std::function<void(std::size_t offset, std::string_view line)> onDump;
  // Upper bound on a page's planes counted as whole images: every row from 0
  // to the last one given (SourceHeight at least), rowBytes + 1 bytes each, as
  // a full-resolution picture of them holds. A larger image is refused before
  // anything is allocated for it; the rows stored never take more.
  uint64_t maxPageBytes = uint64_t{512} << 20;
};

// Parses and checks a whole job held in memory. Returns true for a valid job;
// otherwise error says where the first fault is and what it is, and info holds
// what was read before it. Never crashes, hangs or allocates without bound,
// whatever the input.
bool inspectJob(std::span<const uint8_t> job, JobInfo& info, InspectError& error,
                const InspectOptions& options = {});

}  // namespace qv
