#pragma once
// The pages of a CUPS raster stream, as the job loop takes them: every header
// is checked before any of its pixels is used, and each raster is placed on
// the job's printable area (cropped or padded with white, grey expanded to
// RGB) as its rows are read, without a page-sized copy.
//
// The stream is read by the program's own reader (RasterStream), which checks
// every header before it allocates anything for it, over a read that gives
// up on an interrupted read once a termination request is pending, so that a
// cancelled job does not sit in a blocked read. A pipe waits in short steps,
// so that the job can also stop a read-ahead thread that waits for the writer.
#include <cups/raster.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "job/page_source.h"
#include "job/termination.h"
#include "raster/raster_page.h"
#include "raster/raster_stream.h"

namespace qv {

class RasterSource final : public PageSource {
 public:
  // Reads from the descriptor, which stays the caller's.
  explicit RasterSource(int fd);
  RasterSource(const RasterSource&) = delete;
  RasterSource& operator=(const RasterSource&) = delete;

  // Reads the first page header. kPage: header() holds it and it is a page the
  // printer takes; kEnd: a raster stream without pages; kMalformed: anything
  // else, reported in one "ERROR:" line.
  NextPage start();
  const cups_page_header2_t& header() const { return header_; }

  // The job's printable width, which every page is placed on; before the
  // first nextPage.
  void setPrintWidth(int width) { printWidth_ = width; }

  // The first call hands over the page start() read. A later header the
  // printer cannot take, or a stream that breaks off, ends the job: one
  // "ERROR:" line, kEnd (so that the job is closed as after its last page) and
  // failed().
  NextPage nextPage() override;
  FillResult fill(uint8_t* buffer, std::size_t length) override;
  void interruptFills(bool on) override;

  // The stream did not end cleanly after its last page.
  bool failed() const { return failed_; }
  // The stream ended cleanly after its last page, and every page was read.
  bool complete() const { return complete_; }
  // Pages handed to the job so far; the current page's number.
  int page() const { return page_; }

 private:
  // The next raster row of the page; false when the page or the stream has no more.
  bool readRow(uint8_t* into);
  NextPage readHeader();
  void fail(const std::string& why);

  // A termination request is for the job's own thread to see: signals reach
  // it alone, and it stops a read-ahead through interruptFills.
  bool terminating() const {
    return std::this_thread::get_id() == owner_ && terminationRequested();
  }
  const std::thread::id owner_ = std::this_thread::get_id();
  std::atomic<bool> interrupted_{false};
  int fd_;
  RasterStream stream_;
  cups_page_header2_t header_{};
  std::optional<RasterPlacement> place_;
  std::vector<uint8_t> row_;
  long nextPrintable_ = 0;  // printable row the next fill starts with
  int printWidth_ = 0;
  int page_ = 0;
  bool pending_ = false;  // start() read a header that nextPage has not handed over
  bool failed_ = false;
  bool complete_ = false;
  bool ended_ = false;  // nothing more is read: the stream ended or broke off
};

}  // namespace qv
