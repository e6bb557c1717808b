#include "job/band_reader.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "byte_scan.h"
#include "job/copies.h"
#include "job/page_source.h"
#include "job/ppm_reader.h"
#include "job/termination.h"

namespace qv {
namespace {

// One read fills up to this many free slots that lie one after another in the
// ring: a source fed by another thread then hands over up to 256 rows at a
// time, not 16 (every hand-over is a wake-up on each side), and a pipe is
// read in pieces of megabytes.
constexpr uint32_t kFillSlots = 16;

}  // namespace

BandReader::BandReader(JobContext& job, const JobSettings& settings, bool bottomUp)
    : job_(job),
      settings_(settings),
      whole_(bottomUp),
      bottomUp_(bottomUp),
      rowBytes_(static_cast<std::size_t>(settings.bytesPerRow)),
      pageRows_(static_cast<uint32_t>(settings.printHeight)) {}

BandReader::~BandReader() {
  end();
  giveBackAll();
}

void BandReader::giveBackAll() {
  // Called once the workers are done with the page: what they read of the
  // source's rows, they read no more.
  for (; borrowedOut_ > 0; --borrowedOut_) settings_.input->giveBack();
}

BandReader::Start BandReader::start() {
  if (whole_) {
    if (allocPageBuffer(job_, rowBytes_, pageRows_) != 0) return Start::kNoMemory;
    base_ = job_.pageBuffer;
    slotRows_ = pageRows_;
    slots_ = 1;
  } else {
    slotRows_ = std::min(kUnitRows, pageRows_);
    // Past the slots the renderer may hold, some for a read-ahead to fill
    // while the workers are busy: a pipe's writer then never waits for a slow
    // band. They cost nothing where the rows go by place, as the ring's pages
    // are only touched where rows are read into them.
    slots_ = static_cast<uint32_t>(renderUnits(job_.device->renderWorkers)) + 1 +
             settings_.input->aheadSlots();
    const std::size_t size = std::size_t{slots_} * slotRows_ * rowBytes_;
    if (job_.bandStorage.size() != size && !job_.bandStorage.allocate(size)) {
      std::fputs("ERROR: Insufficient memory!\n", stderr);
      return Start::kNoMemory;
    }
    base_ = job_.bandStorage.data();
  }
  if (job_.copyIndex > 0 && !job_.whiteBack && !job_.tempFile.isOpen()) return Start::kNoFile;
  if (!read(slot(0), slotRows_)) {
    if (interrupted_) return Start::kInterrupted;
    return nothing_ ? Start::kNothing : Start::kFileFailed;
  }
  held_ = 1;
  job_.pageBuffer = slot(0);
  return Start::kRead;
}

bool BandReader::read(uint8_t* buffer, uint32_t rows) {
  const std::size_t length = std::size_t{rows} * rowBytes_;
  if (job_.whiteBack) {
    std::memset(buffer, 0xFF, length);
  } else if (job_.copyIndex == 0) {
    if (sourceEnded_) {
      std::memset(buffer, 0xFF, length);
    } else {
      const FillResult got = settings_.input->fill(buffer, length);
      if (got.result == Fill::kInterrupted) {
        // A read-ahead that end() stopped did not stop the job.
        if (!stop_) interrupted_ = true;
        return false;
      }
      if (got.result == Fill::kNothing && rowsRead_ == 0) {
        std::fputs("ERROR:   Reading pixels failed\n", stderr);  // three blanks, as ever
        nothing_ = true;
        return false;
      }
      // A page cut short prints white where its pixels are missing, never what
      // the buffer held before.
      if (got.bytes < length) {
        std::memset(buffer + got.bytes, 0xFF, length - got.bytes);
        sourceEnded_ = true;
      }
    }
    recordBand(job_, buffer, length);
  } else if (playbackFailed_) {
    std::memset(buffer, 0xFF, length);
  } else if (playBackBand(job_, buffer, length) != 0) {
    if (rowsRead_ == 0) {
      fileFailed_ = true;
      return false;
    }
    // Part of the page is out already: it is completed with white, and the job
    // ends after it.
    std::memset(buffer, 0xFF, length);
    playbackFailed_ = true;
  }
  rowsRead_ += rows;
  return true;
}

bool BandReader::white() {
  if (whole_) {
    const std::size_t size = std::size_t{pageRows_} * rowBytes_;
    return findNotByte(base_, 0, size, 0xFF) == size;
  }
  for (;;) {
    const uint32_t rows = std::min(slotRows_, pageRows_ - heldFrom_);
    const std::size_t size = std::size_t{rows} * rowBytes_;
    if (findNotByte(slot(head_), 0, size, 0xFF) != size) return false;
    if (rowsRead_ == pageRows_) return true;
    heldFrom_ += rows;  // white rows at the page's start print nothing: drop them
    head_ = (head_ + 1) % slots_;
    if (!read(slot(head_), std::min(slotRows_, pageRows_ - rowsRead_))) return false;
    job_.pageBuffer = slot(head_);
  }
}

RowStream::Rows BandReader::next() {
  // A white back has no rows to render: rows no set covers are white.
  if (interrupted_ || job_.whiteBack) return {};
  if (whole_) {
    if (wholeHandedOut_) return {};
    wholeHandedOut_ = true;
    handedOut_ = 1;
    if (bottomUp_) {
      const auto step = -static_cast<std::ptrdiff_t>(rowBytes_);
      return {base_ + (pageRows_ - 1) * rowBytes_, step, pageRows_, 0};
    }
    return {base_, static_cast<std::ptrdiff_t>(rowBytes_), pageRows_, 0};
  }
  if (handedOut_ == held_ && reader_.joinable()) {
    if (!takeReadAhead()) return {};
  } else if (handedOut_ == held_) {
    if (rowsRead_ == pageRows_ || held_ + placedOut_ == slots_) return {};
    const uint32_t rows = std::min(slotRows_, pageRows_ - rowsRead_);
    if (byPlace()) {
      if (terminationRequested()) {
        interrupted_ = true;
        return {};
      }
      const uint32_t first = rowsRead_;
      const int64_t at = place_.offset +
                         static_cast<int64_t>(first - placeFrom_) * static_cast<int64_t>(rowBytes_);
      rowsRead_ += rows;
      ++placedOut_;
      return {nullptr, static_cast<std::ptrdiff_t>(rowBytes_), rows, first, place_.fd, at};
    }
    if (borrows()) {
      const BorrowedRows lent = settings_.input->borrow(pageRows_ - rowsRead_);
      if (lent.result == Fill::kInterrupted) {
        interrupted_ = true;
        return {};
      }
      // A page that ends early prints white below: rows no set covers.
      if (lent.result != Fill::kFull || lent.rows == 0) {
        sourceEnded_ = true;
        return {};
      }
      const uint32_t first = rowsRead_;
      rowsRead_ += lent.rows;
      ++borrowedOut_;
      return {lent.first, lent.step, lent.rows, first};
    }
    if (startReadAhead()) {
      if (!takeReadAhead()) return {};
    } else {
      const uint32_t slots = fillSlots(held_);
      if (!read(slot((head_ + held_) % slots_), fillRows(slots))) return {};
      held_ += slots;
    }
  }
  const uint32_t first = heldFrom_ + handedOut_ * slotRows_;
  const uint32_t i = (head_ + handedOut_) % slots_;
  ++handedOut_;
  return {slot(i), static_cast<std::ptrdiff_t>(rowBytes_), std::min(slotRows_, pageRows_ - first),
          first};
}

uint32_t BandReader::fillSlots(uint32_t taken) const {
  const uint32_t next = (head_ + taken) % slots_;
  const uint32_t needed = (pageRows_ - rowsRead_ + slotRows_ - 1) / slotRows_;
  return std::max(1u, std::min({kFillSlots, slots_ - taken, slots_ - next, needed}));
}

uint32_t BandReader::fillRows(uint32_t slots) const {
  return std::min(slots * slotRows_, pageRows_ - rowsRead_);
}

bool BandReader::byPlace() {
  if (!placeAsked_) {
    placeAsked_ = true;
    if (job_.copyIndex == 0 && !job_.whiteBack && !job_.tempFile.isOpen() && !sourceEnded_) {
      place_ = settings_.input->takeByPlace(std::size_t{pageRows_ - rowsRead_} * rowBytes_);
      placeFrom_ = rowsRead_;
    }
  }
  return place_.fd >= 0;
}

bool BandReader::borrows() {
  if (!borrowAsked_) {
    borrowAsked_ = true;
    // Rows recorded for later passes are copied, as they must be written out.
    borrowing_ = job_.copyIndex == 0 && !job_.whiteBack && !job_.tempFile.isOpen() &&
                 !sourceEnded_ && settings_.input->lends();
  }
  return borrowing_;
}

bool BandReader::startReadAhead() {
  // Only a page's first pass reads its source; with no workers the job's
  // thread has nothing else to do while it reads.
  if (job_.copyIndex != 0 || job_.device->renderWorkers == 0 || reader_.joinable()) {
    return false;
  }
  stop_ = false;
  readerDone_ = false;
  ready_ = 0;
  // Every signal blocked, as in the workers: a spooler's SIGTERM reaches the
  // job's own thread, which then stops this one.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    reader_ = std::thread([this] { readAhead(); });
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return reader_.joinable();
}

void BandReader::readAhead() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stop_ || held_ + ready_ < slots_; });
    if (stop_ || rowsRead_ == pageRows_) break;
    uint8_t* into = slot((head_ + held_ + ready_) % slots_);
    const uint32_t slots = fillSlots(held_ + ready_);
    lock.unlock();
    const bool read = this->read(into, fillRows(slots));
    lock.lock();
    if (!read) break;
    ready_ += slots;
    changed_.notify_all();
  }
  readerDone_ = true;
  changed_.notify_all();
}

bool BandReader::takeReadAhead() {
  {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (ready_ > 0) {
        --ready_;
        ++held_;
        return true;
      }
      if (readerDone_ || terminationRequested()) break;
      // A SIGTERM does not end a wait on a condition: it is looked for in
      // between.
      changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
  }
  // The page is read, or the read-ahead stopped, or the job ends.
  if (terminationRequested()) interrupted_ = true;
  end();
  return false;
}

void BandReader::end() {
  if (!reader_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  settings_.input->interruptFills(true);
  reader_.join();
  settings_.input->interruptFills(false);
  // The sets read ahead and not taken are given up; what is left of the page
  // is read here from where the read-ahead stopped.
  ready_ = 0;
  stop_ = false;
}

void BandReader::release() {
  // Sets in the ring were all handed out before the first by place or
  // borrowed.
  if (handedOut_ == 0) {
    if (placedOut_ > 0) --placedOut_;
    if (borrowedOut_ > 0) {
      --borrowedOut_;
      settings_.input->giveBack();
    }
    return;
  }
  std::lock_guard lock(mutex_);
  --handedOut_;
  --held_;
  if (whole_) return;
  head_ = (head_ + 1) % slots_;
  heldFrom_ += slotRows_;
  changed_.notify_all();
}

bool BandReader::finish() {
  end();
  if (interrupted_) return false;
  if (job_.whiteBack) return true;
  if (place_.fd >= 0) return true;  // the source stands past the page already
  if (borrowing_) {
    // The rest of the page is borrowed and given back unread.
    giveBackAll();
    while (rowsRead_ < pageRows_ && !sourceEnded_) {
      const BorrowedRows lent = settings_.input->borrow(pageRows_ - rowsRead_);
      if (lent.result == Fill::kInterrupted) return false;
      if (lent.result != Fill::kFull || lent.rows == 0) break;
      rowsRead_ += lent.rows;
      settings_.input->giveBack();
    }
    return true;
  }
  while (rowsRead_ < pageRows_) {
    if (!read(slot(whole_ ? 0 : head_), std::min(slotRows_, pageRows_ - rowsRead_))) return false;
  }
  return true;
}

}  // namespace qv
