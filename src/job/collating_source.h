#pragma once
// Collated copies made by a front end whose source gives the document once:
// the bytes of every page the job loop takes are kept in an unnamed
// temporary file as they pass, and the document is given again from it for
// every further copy, whose first page says that it starts a copy (on two
// sides, the job loop then begins a sheet for it).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "job/job_context.h"
#include "job/page_source.h"

namespace qv {

class CollatingSource final : public PageSource {
 public:
  // whole is asked once the document has ended: the copies follow only a
  // document that ended as it should (a refused or broken page ends the job
  // with the pages before it, and no copies).
  CollatingSource(PageSource& document, int copies, std::function<bool()> whole = {});

  NextPage nextPage() override;
  FillResult fill(uint8_t* buffer, std::size_t length) override;
  bool startsCopy() const override { return startsCopy_; }
  // A read-ahead's fills wait on the document's input.
  void interruptFills(bool on) override { document_.interruptFills(on); }

  // The page being given: its copy (from 1) and its number in the document
  // (from 1).
  int copy() const { return copy_ + 1; }
  int copies() const { return copies_; }
  int pageOfDocument() const { return copy_ == 0 ? documentPages_ : static_cast<int>(page_) + 1; }

  // Once the job is over: "" when every copy was given, else what is missing,
  // in one line.
  const std::string& problem() const { return problem_; }

 private:
  struct Kept {
    int64_t offset = 0;
    std::size_t bytes = 0;
  };

  PageSource& document_;
  const int copies_;
  std::function<bool()> whole_;
  TempFile file_;
  bool keeping_;  // the pages are kept as they pass
  std::vector<Kept> pages_;
  int64_t end_ = 0;        // of the file
  int copy_ = 0;           // 0: the document itself
  std::size_t page_ = 0;   // of the copy, once given again
  std::size_t at_ = 0;     // bytes of the page given again
  int documentPages_ = 0;  // pages the document has given so far
  bool startsCopy_ = false;
  bool readFailed_ = false;
  std::string problem_;
};

}  // namespace qv
