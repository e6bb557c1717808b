/*
 * Gives a document's pages several times over, though the document itself is read only once.
 * During the first copy the bytes pass through from the document and are also appended to a
 * temporary file; later copies are read back from that file. nextPage chooses the copy and page,
 * and fill must follow it, as it serves whatever page was chosen last. When keeping or reading
 * back fails, the job ends with fewer copies and problem_ says how many were printed.
 */
#include "job/collating_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qv {

CollatingSource::CollatingSource(PageSource& document, int copies, std::function<bool()> whole)
    : document_(document), copies_(copies), whole_(std::move(whole)), keeping_(copies > 1) {
  // Without the file the first copy still prints; only the repeats are given up.
  if (keeping_ && !file_.create()) {
    keeping_ = false;
    problem_ =
        "1 of " + std::to_string(copies_) + " copies printed: no temporary file for the others";
  }
}

NextPage CollatingSource::nextPage() {
  startsCopy_ = false;
  if (readFailed_) return NextPage::kEnd;
  if (copy_ == 0) {
    const NextPage next = document_.nextPage();
    if (next == NextPage::kPage) {
      ++documentPages_;
      // The page starts where the last one ended in the file; fill adds to its length as bytes are
      // kept.
      if (keeping_) pages_.push_back({end_, 0});
      return next;
    }
    // Repeats begin only once the document has ended properly with its pages kept, and whole_, if
    // given, agrees.
    if (next == NextPage::kMalformed || !keeping_ || copies_ <= 1 || pages_.empty() ||
        (whole_ && !whole_())) {
      return next;
    }
    copy_ = 1;
    page_ = 0;
  } else if (++page_ == pages_.size()) {
    ++copy_;
    page_ = 0;
  }
  // With 3 copies of 2 pages, copy_ and page_ run 1,0 1,1 2,0 2,1; the next step makes copy_ 3 and
  // ends the job.
  if (copy_ >= copies_) return NextPage::kEnd;
  startsCopy_ = page_ == 0;
  at_ = 0;
  return NextPage::kPage;
}

FillResult CollatingSource::fill(uint8_t* buffer, std::size_t length) {
  if (copy_ == 0) {
    const FillResult got = document_.fill(buffer, length);
    if (keeping_ && got.bytes > 0) {
      // Kept as the job loop sees it: the bytes given, where they stand.
      const uint8_t* at = buffer;
      std::size_t left = got.bytes;
      while (left > 0) {
        const ssize_t n = ::pwrite(file_.fd(), at, left, end_);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += n;
        left -= static_cast<std::size_t>(n);
        end_ += n;
      }
      pages_.back().bytes += got.bytes - left;
      // The write failed, on a full disk for instance. The caller still gets its bytes, so this
      // copy goes on.
      if (left > 0) {
        keeping_ = false;
        file_.remove();
        problem_ = "1 of " + std::to_string(copies_) +
                   " copies printed: the pages could not be kept for the others";
      }
    }
    return got;
  }
  const Kept& kept = pages_[page_];
  // Stops at the kept page's end: with 1000 bytes kept and 800 given, a request for 500 gets 200
  // and kShort.
  const std::size_t n = std::min(length, kept.bytes - at_);
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r =
        ::pread(file_.fd(), buffer + got, n - got, kept.offset + static_cast<int64_t>(at_ + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  at_ += got;
  if (got < n) {
    readFailed_ = true;  // the job ends after this page
    // copy_ counts from 0, so it equals the number of copies completed before this one.
    problem_ = std::to_string(copy_) + " of " + std::to_string(copies_) +
               " copies printed: the pages kept for the others could not be read";
  }
  if (got == length) return {Fill::kFull, got};
  return {got == 0 ? Fill::kNothing : Fill::kShort, got};
}

}  // namespace qv
