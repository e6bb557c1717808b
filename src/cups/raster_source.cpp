#include "cups/raster_source.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fd_io.h"
#include "job/termination.h"

namespace qv {

RasterSource::RasterSource(int fd) : fd_(fd) {
  struct stat st {};
  if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) return;
  // A page of raster is about 100 MB: a pipe of a few MiB instead of 64 KiB
  // saves most of the switches between the renderer and the filter.
  enlargePipe(fd_);
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

RasterSource::~RasterSource() {
  if (raster_) cupsRasterClose(raster_);
  if (wake_ >= 0) close(wake_);
}

void RasterSource::interruptFills(bool on) {
  interrupted_ = on;
  if (wake_ < 0) return;
  uint64_t count = 1;
  if (on) {
    [[maybe_unused]] const ssize_t n = ::write(wake_, &count, sizeof count);
  } else {
    [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);  // drains it
  }
}

ssize_t RasterSource::readStream(void* context, unsigned char* buffer, std::size_t length) {
  auto* self = static_cast<RasterSource*>(context);
  for (;;) {
    if (self->interrupted_) return -1;
    if (self->wake_ >= 0) {
      pollfd ready[2] = {{self->fd_, POLLIN, 0}, {self->wake_, POLLIN, 0}};
      const int n = poll(ready, 2, -1);
      if (n < 0 && errno != EINTR) return -1;
      if (n <= 0 || ready[0].revents == 0) {
        if (self->terminating()) return -1;
        continue;  // woken: the flag is looked at above
      }
    }
    const ssize_t n = ::read(self->fd_, buffer, length);
    if (n > 0) {
      self->bytesRead_ += static_cast<unsigned long long>(n);
      return n;
    }
    if (n == 0) {
      self->atEnd_ = true;
      return 0;
    }
    if (errno == EAGAIN) {
      pollfd wait{self->fd_, POLLIN, 0};
      poll(&wait, 1, -1);
    } else if (errno != EINTR) {
      return -1;
    }
    // A cancelled job is not kept waiting for input that may never come.
    if (self->terminating()) return -1;
  }
}

void RasterSource::fail(const std::string& why) {
  std::fprintf(stderr, "ERROR: %s\n", why.c_str());
  failed_ = true;
  ended_ = true;
}

NextPage RasterSource::start() {
  raster_ = cupsRasterOpenIO(readStream, this, CUPS_RASTER_READ);
  if (!raster_) {
    if (bytesRead_ == 0) return NextPage::kEnd;
    fail("The input is not a CUPS raster stream");
    return NextPage::kMalformed;
  }
  const NextPage first = readHeader();
  pending_ = first == NextPage::kPage;
  return first;
}

NextPage RasterSource::readHeader() {
  const unsigned long long before = bytesRead_;
  const int number = page_ + 1;
  if (!cupsRasterReadHeader2(raster_, &header_)) {
    if (bytesRead_ == before && atEnd_) {
      complete_ = true;
      return NextPage::kEnd;
    }
    fail(atEnd_ ? "The raster stream ends inside the header of page " + std::to_string(number)
                : "Page " + std::to_string(number) + " has a malformed raster header");
    return NextPage::kMalformed;
  }
  if (const std::string why = checkRasterHeader(header_); !why.empty()) {
    fail("Page " + std::to_string(number) + " cannot be printed: " + why);
    return NextPage::kMalformed;
  }
  return NextPage::kPage;
}

NextPage RasterSource::nextPage() {
  if (ended_ || !raster_) return NextPage::kEnd;
  if (!pending_) {
    // The rows below the printable area are read past, to reach the next header.
    if (page_ > 0 && !skipRest()) {
      fail("The raster stream ends inside page " + std::to_string(page_));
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
  rowsRead_ = 0;
  nextPrintable_ = 0;
  std::fprintf(stderr, "INFO: Printing page %d\n", page_);
  std::fprintf(stderr, "DEBUG: Page %d: raster of %u x %u pixels in colour space %u\n", page_,
               header_.cupsWidth, header_.cupsHeight,
               static_cast<unsigned>(header_.cupsColorSpace));
  return NextPage::kPage;
}

bool RasterSource::readRow(uint8_t* into) {
  if (rowsRead_ >= header_.cupsHeight) return false;
  const unsigned length = header_.cupsBytesPerLine;
  if (cupsRasterReadPixels(raster_, into, length) != length) return false;
  ++rowsRead_;
  return true;
}

bool RasterSource::skipRest() {
  while (rowsRead_ < header_.cupsHeight) {
    if (!readRow(row_.data())) return false;
  }
  return true;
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
    if (done == 0) return {Fill::kNothing, 0};
    std::fprintf(stderr, "ERROR: The raster stream ends inside page %d\n", page_);
    return {Fill::kShort, bytes};
  };
  for (; done < rows; ++done, ++nextPrintable_) {
    uint8_t* out = buffer + done * rowBytes;
    const long y = nextPrintable_ + offset;
    if (y < 0 || y >= static_cast<long>(header_.cupsHeight)) {
      std::memset(out, 0xFF, rowBytes);  // above or below the raster: white
      continue;
    }
    while (rowsRead_ < static_cast<unsigned long>(y)) {
      if (!readRow(row_.data())) return cut();  // cropped above the printable area
    }
    if (place_->rowIsPrintable()) {
      // All the rows asked for that the raster has, in one read rather than a
      // call a row; a stream that ends among them prints none of them.
      const std::size_t count = std::min<std::size_t>(rows - done, header_.cupsHeight - rowsRead_);
      const auto length = static_cast<unsigned>(count * header_.cupsBytesPerLine);
      if (cupsRasterReadPixels(raster_, out, length) != length) return cut();
      rowsRead_ += static_cast<unsigned>(count);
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
