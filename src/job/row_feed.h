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
// A caller whose rows lie in memory of its own for a while (a renderer's
// bands) may lend them instead, a page at a time: beginPage with lends, then
// lend() runs of the page's rows, in order. The job's workers read them where
// they lie, and each run's giveBack is called, on any thread, once nothing
// reads it any more: at the latest when the job is over.
// The job loop's thread calls close() once the job is over, so that a caller
// still handing rows is never left waiting.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "job/page_source.h"

namespace qv {

class RowFeed final : public PageSource {
 public:
  // Every page has rows rows of rowBytes bytes: the job's printable size.
  RowFeed(std::size_t rowBytes, std::size_t rows) : rowBytes_(rowBytes), pageRows_(rows) {}
  ~RowFeed() override { close(); }

  // The caller's side. A page that startsCopy begins a further copy of the
  // document the caller feeds again (see PageSource::startsCopy). The rows of
  // a page that lends come through lend() only.
  void beginPage(bool startsCopy = false, bool lends = false);
  // Where the page's next row goes, or nullptr when the page already has all
  // its rows or the job is over: the caller then drops the row.
  uint8_t* row();
  void rowDone();
  // The same for a run of rows: where up to count of the page's next rows
  // go, one after another, with count cut to how many fit; then rowsDone with
  // the number written.
  uint8_t* rows(std::size_t& count);
  void rowsDone(std::size_t count);
  // Lends the page's next rows rows, each step bytes after the one before;
  // giveBack is called once they are no longer read (at once where the job
  // is over or the page has all its rows). At most limit runs, the most the
  // caller lends at once, are held (setLendLimit, before the first page).
  void lend(const uint8_t* first, std::ptrdiff_t step, std::size_t rows,
            std::function<void()> giveBack);
  void setLendLimit(uint32_t limit) { lendLimit_ = limit; }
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
  uint32_t unitRows() const override { return 64; }
  bool startsCopy() const override;
  bool lends() const override;
  BorrowedRows borrow(uint32_t maxRows) override;
  void giveBack() override;
  // One run fewer than the caller lends at most: the caller always has one
  // to fill while the job reads the others.
  uint32_t borrowLimit() const override { return lendLimit_ > 1 ? lendLimit_ - 1 : 1; }
  // The job is over: every run lent is given back.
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
  struct Begun {
    bool startsCopy;
    bool lends;
  };
  std::deque<Begun> begunPages_;  // the pages begun and not yet taken
  Begun takenPage_{false, false};  // the page the job loop took last

  // Runs lent, in order, until given back: those of the page the job loop
  // reads, then those of pages the caller has gone on to.
  struct Run {
    int page;  // as begun_ counts
    const uint8_t* next;
    std::ptrdiff_t step;
    std::size_t rows;  // not yet taken
    uint32_t out = 0;  // sets borrowed from it and not given back
    std::function<void()> giveBack;
  };
  std::deque<Run> runs_;
  std::size_t rowsLent_ = 0;  // of the caller's page
  uint32_t lendLimit_ = 1;
  // The page's first run that has rows not yet taken, or nullptr.
  Run* nextRun();
  // Takes runs that are done out of the list; their giveBacks are for the
  // caller to call once the lock is let go.
  std::vector<std::function<void()>> takeDone();
  // What a fill that wrote bytes of length ends with (under the lock).
  FillResult filled(std::size_t bytes, std::size_t length) const;
  // Waits until the page the job loop reads has rows lent, or none to come.
  void awaitRun(std::unique_lock<std::mutex>& lock);
};

}  // namespace qv
