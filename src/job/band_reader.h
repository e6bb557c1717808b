#pragma once
// The pixels of one page copy, as the renderer takes them: read a few rows at a
// time into a small ring of the job's buffers, so that the rendering of a
// page's first rows overlaps the reading of its last ones and no page-sized
// buffer is needed. At a page's first pass the rows come from the page source
// and are recorded in the page's temporary file when there is one; at later
// passes they are played back from it. A page that prints bottom-up is read
// whole first, into the one page buffer. Where nothing is recorded and the
// source has the rest of the page in a regular file, the rest is handed out by
// its place in the file, and the workers read their own rows; where the source
// lends the page's rows, the workers read them where they lie. Otherwise, where
// the job has workers, a thread of the reader's own reads the page's rows into
// the free sets of the ring while the workers render and the job's thread
// assembles: a page from a pipe then costs about what the pipe does.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "job/job_context.h"
#include "job/page_source.h"
#include "output/band_renderer.h"

namespace qv {

class BandReader final : public RowStream {
 public:
  enum class Start {
    kRead,         // the page's first rows are there
    kNothing,      // the source gave no byte of the page (reported)
    kNoFile,       // a later pass without a temporary file
    kFileFailed,   // the temporary file could not be read (reported)
    kInterrupted,  // a termination request arrived
    kNoMemory,     // the buffers could not be had (reported)
  };

  BandReader(JobContext& job, const JobSettings& settings, bool bottomUp);
  BandReader(const BandReader&) = delete;
  BandReader& operator=(const BandReader&) = delete;
  ~BandReader() override;

  // Reads the page's first rows; on kRead, job.pageBuffer holds them.
  Start start();
  // Whether every byte of the page is white (255). Reads as far as the first
  // other byte; white rows read on the way are dropped, they print nothing.
  bool white();
  // Reads and drops the rest of the page, so that the source stands at the next
  // page and the temporary file holds all of this one. False when interrupted.
  bool finish();
  // The temporary file failed during a later pass: the page was completed with
  // white, and the job ends after it.
  bool playbackFailed() const { return playbackFailed_; }

  Rows next() override;
  void release() override;
  uint32_t capacity() const override {
    return borrowing_ ? handedOut_ + settings_.input->borrowLimit() : slots_;
  }
  bool stopped() const override { return interrupted_; }
  // Stops the read-ahead, if any: whatever is read of the page from here on
  // is read on the job's own thread.
  void end() override;

 private:
  uint8_t* slot(uint32_t i) const { return base_ + std::size_t{i} * slotRows_ * rowBytes_; }
  // Reads the page's next rows into the buffer; false when interrupted.
  bool read(uint8_t* buffer, uint32_t rows);
  // How many slots the next read fills, taken slots of the ring being in use
  // after head_, and how many rows that is.
  uint32_t fillSlots(uint32_t taken) const;
  uint32_t fillRows(uint32_t slots) const;
  // Whether the rest of the page goes by place, or is borrowed (asked of the
  // source once).
  bool byPlace();
  bool borrows();
  void giveBackAll();
  // Starts the read-ahead where it pays; false where the rows are read here.
  bool startReadAhead();
  // The next set the read-ahead filled, now held; false when no more comes.
  bool takeReadAhead();
  void readAhead();

  JobContext& job_;
  const JobSettings& settings_;
  const bool whole_;
  const bool bottomUp_;
  const std::size_t rowBytes_;
  const uint32_t pageRows_;
  uint32_t slotRows_ = 0;
  uint32_t slots_ = 0;
  uint8_t* base_ = nullptr;

  uint32_t rowsRead_ = 0;   // of the page
  uint32_t head_ = 0;       // the oldest slot held
  uint32_t held_ = 0;       // slots read and not released
  uint32_t handedOut_ = 0;  // of those, slots handed to the renderer
  uint32_t heldFrom_ = 0;   // page row of the oldest held slot
  SourcePlace place_;       // of the page row placeFrom_ on, where fd >= 0
  uint32_t placeFrom_ = 0;
  uint32_t placedOut_ = 0;  // sets handed out by place and not released
  bool placeAsked_ = false;
  bool borrowAsked_ = false;
  bool borrowing_ = false;
  uint32_t borrowedOut_ = 0;  // sets borrowed and not given back
  bool wholeHandedOut_ = false;
  bool sourceEnded_ = false;  // the page ended early: the rest is white
  std::atomic<bool> interrupted_{false};
  bool nothing_ = false;
  bool fileFailed_ = false;
  bool playbackFailed_ = false;

  // The read-ahead: while its thread runs it owns rowsRead_, sourceEnded_ and
  // the source; the sets it filled past the held ones wait in ready_. head_
  // and held_ change under the mutex.
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint32_t ready_ = 0;
  bool readerDone_ = false;
  std::atomic<bool> stop_{false};
};

}  // namespace qv
