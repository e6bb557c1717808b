#include "job/row_feed.h"

#include <algorithm>

namespace qv {

void RowFeed::beginPage(bool startsCopy) {
  std::lock_guard lock(mutex_);
  ++begun_;
  copyStarts_.push_back(startsCopy);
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
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return closed_ || canceled_ || jobEnded_ || begun_ > taken_; });
  // A job canceled between pages simply ends: it is whole as it stands.
  if (closed_ || canceled_ || begun_ == taken_) return NextPage::kEnd;
  ++taken_;
  takenStartsCopy_ = copyStarts_.front();
  copyStarts_.pop_front();
  rowsGiven_ = 0;
  changed_.notify_all();
  return NextPage::kPage;
}

FillResult RowFeed::fill(uint8_t* buffer, std::size_t length) {
  std::unique_lock lock(mutex_);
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
  if (canceled_ || (interrupted_ && bytes < length)) return {Fill::kInterrupted, bytes};
  if (bytes == length) return {Fill::kFull, bytes};
  return {bytes == 0 ? Fill::kNothing : Fill::kShort, bytes};
}

bool RowFeed::startsCopy() const {
  std::lock_guard lock(mutex_);
  return takenStartsCopy_;
}

void RowFeed::interruptFills(bool on) {
  std::lock_guard lock(mutex_);
  interrupted_ = on;
  changed_.notify_all();
}

void RowFeed::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

}  // namespace qv
