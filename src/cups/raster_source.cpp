#include "cups/raster_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fd_io.h"
#include "job/termination.h"

namespace qv {

namespace {

bool regularFile(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// A pipe is read in waits of 50 ms, between which the read looks at a stop:
// the job's own thread at a termination request, a read-ahead thread at
// interruptFills.
RasterSource::RasterSource(int fd)
    : fd_(fd),
      stream_(descriptorRead(
          fd, [this] { return interrupted_ || terminating(); }, regularFile(fd) ? -1 : 50)) {
  // A page of raster is about 100 MB: a pipe of a few MiB instead of 64 KiB
  // saves most of the switches between the renderer and the filter.
  if (!regularFile(fd_)) enlargePipe(fd_);
}

void RasterSource::interruptFills(bool on) {
  interrupted_ = on;
}

void RasterSource::fail(const std::string& why) {
  std::fprintf(stderr, "ERROR: %s\n", why.c_str());
  failed_ = true;
  ended_ = true;
}

NextPage RasterSource::start() {
  switch (stream_.open()) {
    case RasterResult::kOk:
      break;
    case RasterResult::kEnd:
      return NextPage::kEnd;
    case RasterResult::kMalformed:
      fail("The input is not a CUPS raster stream");
      return NextPage::kMalformed;
    default:
      fail(stream_.problem());
      return NextPage::kMalformed;
  }
  const NextPage first = readHeader();
  pending_ = first == NextPage::kPage;
  return first;
}

NextPage RasterSource::readHeader() {
  switch (stream_.readHeader(header_)) {
    case RasterResult::kOk:
      break;
    case RasterResult::kEnd:
      complete_ = true;
      return NextPage::kEnd;
    default:
      fail(stream_.problem());
      return NextPage::kMalformed;
  }
  if (const std::string why = checkRasterHeader(header_); !why.empty()) {
    fail("Page " + std::to_string(stream_.page()) + " cannot be printed: " + why);
    return NextPage::kMalformed;
  }
  return NextPage::kPage;
}

NextPage RasterSource::nextPage() {
  if (ended_) return NextPage::kEnd;
  if (!pending_) {
    // The rows below the printable area are read past, to reach the next header.
    if (page_ > 0 && stream_.skipLines(stream_.linesLeft()) != RasterResult::kOk) {
      fail(stream_.problem());
      return NextPage::kEnd;
    }
    // A bad header after good pages ends the job as its end would: the pages
    // printed so far leave in a closed job.
    if (readHeader() != NextPage::kPage) return NextPage::kEnd;
  }
  pending_ = false;
  ++page_;
  place_.emplace(header_, printWidth_);
  if (row_.size() < header_.cupsBytesPerLine) row_.resize(header_.cupsBytesPerLine);
  nextPrintable_ = 0;
  std::fprintf(stderr, "DEBUG: Page %d: raster of %u x %u pixels in colour space %u\n", page_,
               header_.cupsWidth, header_.cupsHeight,
               static_cast<unsigned>(header_.cupsColorSpace));
  return NextPage::kPage;
}

bool RasterSource::readRow(uint8_t* into) {
  return stream_.linesLeft() > 0 && stream_.readLines(into, 1) == RasterResult::kOk;
}

FillResult RasterSource::fill(uint8_t* buffer, std::size_t length) {
  const std::size_t rowBytes = static_cast<std::size_t>(printWidth_) * 3;
  const std::size_t rows = rowBytes == 0 ? 0 : length / rowBytes;
  // Raster row y lands on printable row y - offset.
  const long offset = -place_->printableRow(0);
  std::size_t done = 0;
  auto cut = [&]() -> FillResult {
    const std::size_t bytes = done * rowBytes;
    if (terminating() || interrupted_) return {Fill::kInterrupted, bytes};
    failed_ = ended_ = true;
    // Without a single row the job loop reports the failed read itself.
    if (done == 0) {
      std::fprintf(stderr, "DEBUG: %s\n", stream_.problem().c_str());
      return {Fill::kNothing, 0};
    }
    std::fprintf(stderr, "ERROR: %s\n", stream_.problem().c_str());
    return {Fill::kShort, bytes};
  };
  for (; done < rows; ++done, ++nextPrintable_) {
    uint8_t* out = buffer + done * rowBytes;
    const long y = nextPrintable_ + offset;
    if (y < 0 || y >= static_cast<long>(header_.cupsHeight)) {
      std::memset(out, 0xFF, rowBytes);  // above or below the raster: white
      continue;
    }
    // Rows cropped above the printable area are read past.
    if (stream_.linesRead() < static_cast<std::size_t>(y) &&
        stream_.skipLines(static_cast<std::size_t>(y) - stream_.linesRead()) != RasterResult::kOk) {
      return cut();
    }
    if (place_->rowIsPrintable()) {
      // All the rows asked for that the raster has, in one read rather than a
      // call a row; a stream that ends among them prints none of them.
      const std::size_t count = std::min<std::size_t>(rows - done, stream_.linesLeft());
      if (stream_.readLines(out, count) != RasterResult::kOk) return cut();
      done += count - 1;  // the loop counts the last
      nextPrintable_ += static_cast<long>(count - 1);
    } else {
      if (!readRow(row_.data())) return cut();
      place_->convertRow(row_.data(), out);
    }
  }
  std::memset(buffer + done * rowBytes, 0xFF, length - done * rowBytes);
  if (terminating()) return {Fill::kInterrupted, length};
  return {Fill::kFull, length};
}

}  // namespace qv
