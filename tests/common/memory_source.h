#pragma once
// A page source over whole pages held in memory, as a caller that is handed
// finished pages would be: each page's bytes are copied once, into the job
// loop's buffer.
#include <algorithm>
#include <cstring>
#include <vector>

#include "job/page_source.h"

namespace qv::test {

class MemoryPageSource final : public PageSource {
 public:
  explicit MemoryPageSource(std::vector<std::vector<uint8_t>> pages) : pages_(std::move(pages)) {}

  NextPage nextPage() override {
    if (next_ == pages_.size()) return NextPage::kEnd;
    page_ = &pages_[next_++];
    at_ = 0;
    return NextPage::kPage;
  }
  FillResult fill(uint8_t* buffer, std::size_t length) override {
    const std::size_t n = std::min(length, page_->size() - at_);
    if (n > 0) std::memcpy(buffer, page_->data() + at_, n);
    at_ += n;
    if (n == length) return {Fill::kFull, n};
    return {n == 0 ? Fill::kNothing : Fill::kShort, n};
  }

 private:
  std::vector<std::vector<uint8_t>> pages_;
  std::size_t next_ = 0;
  const std::vector<uint8_t>* page_ = nullptr;
  std::size_t at_ = 0;
};

}  // namespace qv::test
