#include "job/row_feed.h"

#include <algorithm>
#include <cstring>

namespace qv {

namespace {

void callAll(std::vector<std::function<void()>>& calls) {
  for (auto& call : calls) call();
}

}  // namespace

void RowFeed::beginPage(bool startsCopy, bool lends) {
  std::lock_guard lock(mutex_);
  ++begun_;
  begunPages_.push_back({startsCopy, lends});
  rowsLent_ = 0;
  changed_.notify_all();
}

uint8_t* RowFeed::row() {
  std::size_t one = 1;
  return rows(one);
}

uint8_t* RowFeed::rows(std::size_t& count) {
  std::unique_lock lock(mutex_);
  // The caller's page is page begun_; the job loop fills page taken_.
  // Until the job loop has taken that page, the counts are the last page's.
  changed_.wait(lock, [&] {
    return closed_ || canceled_ ||
           (taken_ == begun_ &&
            (rowsGiven_ == pageRows_ || (buffer_ && filled_ + rowBytes_ <= room_)));
  });
  if (closed_ || canceled_ || rowsGiven_ == pageRows_) return nullptr;
  count = std::min({count, (room_ - filled_) / rowBytes_, pageRows_ - rowsGiven_});
  rowsOut_ = count;
  return buffer_ + filled_;
}

void RowFeed::rowDone() {
  rowsDone(1);
}

void RowFeed::rowsDone(std::size_t count) {
  std::lock_guard lock(mutex_);
  count = std::min(count, rowsOut_);
  rowsOut_ = 0;
  filled_ += count * rowBytes_;
  rowsGiven_ += count;
  // Only a full buffer, or a whole page, is news to the job loop: a wake-up a
  // row would cost more than the row.
  if (filled_ + rowBytes_ > room_ || rowsGiven_ == pageRows_) changed_.notify_all();
}

void RowFeed::lend(const uint8_t* first, std::ptrdiff_t step, std::size_t rows,
                   std::function<void()> giveBack) {
  {
    std::lock_guard lock(mutex_);
    rows = std::min(rows, pageRows_ - rowsLent_);
    if (!closed_ && !canceled_ && rows > 0) {
      rowsLent_ += rows;
      runs_.push_back({begun_, first, step, rows, 0, std::move(giveBack)});
      changed_.notify_all();
      return;
    }
  }
  if (giveBack) giveBack();
}

RowFeed::Run* RowFeed::nextRun() {
  for (Run& run : runs_) {
    if (run.page > taken_) break;
    if (run.page == taken_ && run.rows > 0) return &run;
  }
  return nullptr;
}

std::vector<std::function<void()>> RowFeed::takeDone() {
  std::vector<std::function<void()>> done;
  // Runs of pages the job loop has left, and runs whose rows are all taken
  // and given back: nothing reads them any more.
  for (auto run = runs_.begin(); run != runs_.end();) {
    const bool left = run->page < taken_ && run->out == 0;
    if (closed_ || left || (run->rows == 0 && run->out == 0)) {
      if (run->giveBack) done.push_back(std::move(run->giveBack));
      run = runs_.erase(run);
    } else {
      ++run;
    }
  }
  return done;
}

void RowFeed::awaitRun(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [&] {
    return closed_ || canceled_ || interrupted_ || nextRun() || ended_ >= taken_;
  });
}

void RowFeed::endPage() {
  std::lock_guard lock(mutex_);
  ++ended_;
  changed_.notify_all();
}

void RowFeed::endJob() {
  std::lock_guard lock(mutex_);
  jobEnded_ = true;
  changed_.notify_all();
}

void RowFeed::cancel() {
  std::lock_guard lock(mutex_);
  canceled_ = true;
  changed_.notify_all();
}

bool RowFeed::canceled() const {
  std::lock_guard lock(mutex_);
  return canceled_;
}

NextPage RowFeed::nextPage() {
  std::vector<std::function<void()>> done;
  NextPage next = NextPage::kPage;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || canceled_ || jobEnded_ || begun_ > taken_; });
    // A job canceled between pages simply ends: it is whole as it stands.
    if (closed_ || canceled_ || begun_ == taken_) {
      next = NextPage::kEnd;
    } else {
      ++taken_;
      takenPage_ = begunPages_.front();
      begunPages_.pop_front();
      rowsGiven_ = 0;
      // Rows the job loop did not take of the page before are not read.
      done = takeDone();
      changed_.notify_all();
    }
  }
  callAll(done);
  return next;
}

FillResult RowFeed::fill(uint8_t* buffer, std::size_t length) {
  std::unique_lock lock(mutex_);
  if (takenPage_.lends) {
    // The lent rows are copied where the job wants them in its own buffer.
    std::size_t bytes = 0;
    while (bytes < length) {
      awaitRun(lock);
      Run* run = nextRun();
      if (!run || closed_ || canceled_ || interrupted_) break;
      const std::size_t rows = std::min(run->rows, (length - bytes) / rowBytes_);
      for (std::size_t i = 0; i < rows; ++i, run->next += run->step, bytes += rowBytes_)
        std::memcpy(buffer + bytes, run->next, rowBytes_);
      run->rows -= rows;
      rowsGiven_ += rows;
      std::vector<std::function<void()>> done = takeDone();
      lock.unlock();
      callAll(done);
      lock.lock();
    }
    return filled(bytes, length);
  }
  buffer_ = buffer;
  room_ = length;
  filled_ = 0;
  changed_.notify_all();
  // A row being written keeps the buffer until it is done, whatever happens.
  changed_.wait(lock, [&] {
    return rowsOut_ == 0 && (closed_ || canceled_ || interrupted_ || filled_ == room_ ||
                             ended_ >= taken_ || rowsGiven_ == pageRows_);
  });
  const std::size_t bytes = filled_;
  buffer_ = nullptr;
  room_ = filled_ = 0;
  return filled(bytes, length);
}

FillResult RowFeed::filled(std::size_t bytes, std::size_t length) const {
  if (canceled_ || (interrupted_ && bytes < length)) return {Fill::kInterrupted, bytes};
  if (bytes == length) return {Fill::kFull, bytes};
  return {bytes == 0 ? Fill::kNothing : Fill::kShort, bytes};
}

bool RowFeed::lends() const {
  std::lock_guard lock(mutex_);
  return takenPage_.lends;
}

BorrowedRows RowFeed::borrow(uint32_t maxRows) {
  std::unique_lock lock(mutex_);
  awaitRun(lock);
  if (canceled_ || interrupted_) return {Fill::kInterrupted};
  Run* run = closed_ ? nullptr : nextRun();
  if (!run) return {};
  const std::size_t rows = std::min<std::size_t>(run->rows, maxRows);
  const BorrowedRows lent{Fill::kFull, run->next, run->step, static_cast<uint32_t>(rows)};
  run->next += static_cast<std::ptrdiff_t>(rows) * run->step;
  run->rows -= rows;
  ++run->out;
  rowsGiven_ += rows;
  return lent;
}

void RowFeed::giveBack() {
  std::vector<std::function<void()>> done;
  {
    std::lock_guard lock(mutex_);
    // Sets go back in the order they were borrowed: the oldest is in the
    // first run that has any out.
    for (Run& run : runs_) {
      if (run.out > 0) {
        --run.out;
        break;
      }
    }
    done = takeDone();
  }
  callAll(done);
}

bool RowFeed::startsCopy() const {
  std::lock_guard lock(mutex_);
  return takenPage_.startsCopy;
}

void RowFeed::interruptFills(bool on) {
  std::lock_guard lock(mutex_);
  interrupted_ = on;
  changed_.notify_all();
}

void RowFeed::close() {
  std::vector<std::function<void()>> done;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    done = takeDone();
    changed_.notify_all();
  }
  callAll(done);
}

}  // namespace qv
