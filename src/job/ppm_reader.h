#pragma once
// Binary PPM pages, one after the other. The printable size of the paper, not the
// header, says how many pixel bytes a page has.
#include <cstddef>
#include <cstdio>

#include "job/job_context.h"
#include "job/page_source.h"

namespace qv {

// 0: a header was read and the stream is at the first pixel byte; 1: the input
// ended before any byte of a header; -1: malformed, or ended inside the header.
int readPageHeader(std::FILE* input);

// 0 with pageBuffer set, or 1 (reported).
int allocPageBuffer(JobContext& job, std::size_t bytesPerRow, std::size_t rows);
void freePageBuffer(JobContext& job);

// The pages of a PPM stream: standard input, or a file the source owns and closes.
class PpmSource final : public PageSource {
 public:
  PpmSource() = default;
  PpmSource(const PpmSource&) = delete;
  PpmSource& operator=(const PpmSource&) = delete;
  ~PpmSource() override;

  // Reads the named file instead of standard input; false when it cannot be opened.
  bool open(const char* path);

  NextPage nextPage() override;
  // Blocks until the bytes arrive, the input ends, or a termination request
  // interrupts the read.
  FillResult fill(uint8_t* buffer, std::size_t length) override;
  // A regular file that holds the length bytes hands out their place.
  SourcePlace takeByPlace(std::size_t length) override;

 private:
  std::FILE* file_ = stdin;
};

}  // namespace qv
