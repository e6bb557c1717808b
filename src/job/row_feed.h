#pragma once
// A page source for callers that are handed their pages a row at a time, such
// as a printer application's raster callbacks. The job loop runs on a thread of
// its own and takes the rows through the page-source interface; the caller's
// thread writes each row once, straight into the job loop's page buffer.
//
// The caller, per job:
//   for every page: beginPage(); for every printable row: row() and fill it,
//   then rowDone(); endPage();
//   then endJob(), or cancel() to end the job at its next safe point.
// The job loop's thread calls close() once the job is over, so that a caller
// still handing rows is never left waiting.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "job/page_source.h"

namespace qv {

class RowFeed final : public PageSource {
 public:
  // Every page has rows rows of rowBytes bytes: the job's printable size.
  RowFeed(std::size_t rowBytes, std::size_t rows) : rowBytes_(rowBytes), pageRows_(rows) {}

  // The caller's side. A page that startsCopy begins a further copy of the
  // document the caller feeds again (see PageSource::startsCopy).
  void beginPage(bool startsCopy = false);
  // Where the page's next row goes, or nullptr when the page already has all
  // its rows or the job is over: the caller then drops the row.
  uint8_t* row();
  void rowDone();
  // The same for a run of rows: where up to count of the page's next rows
  // go, one after another, with count cut to how many fit; then rowsDone with
  // the number written.
  uint8_t* rows(std::size_t& count);
  void rowsDone(std::size_t count);
  // The page has all the rows it will get; missing rows print white.
  void endPage();
  void endJob();
  void cancel();
  bool canceled() const;

  // The job loop's side.
  NextPage nextPage() override;
  FillResult fill(uint8_t* buffer, std::size_t length) override;
  // A read-ahead thread that waits for rows is let go.
  void interruptFills(bool on) override;
  uint32_t aheadSlots() const override { return 32; }
  bool startsCopy() const override;
  void close();

 private:
  const std::size_t rowBytes_;
  const std::size_t pageRows_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int begun_ = 0;  // pages the caller began
  int ended_ = 0;  // pages the caller ended
  int taken_ = 0;  // pages the job loop took
  bool jobEnded_ = false;
  bool canceled_ = false;
  bool closed_ = false;
  bool interrupted_ = false;
  std::size_t rowsGiven_ = 0;     // rows of the current page written so far
  uint8_t* buffer_ = nullptr;     // the job loop's buffer while a fill waits
  std::size_t room_ = 0;          // bytes that fill asked for
  std::size_t filled_ = 0;        // bytes of it written
  std::size_t rowsOut_ = 0;       // rows handed out and not yet done
  std::deque<bool> copyStarts_;   // of the pages begun and not yet taken
  bool takenStartsCopy_ = false;  // of the page the job loop took last
};

}  // namespace qv
