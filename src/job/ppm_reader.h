#pragma once
// Binary PPM pages, one after the other. The printable size of the paper, not the
// header, says how many pixel bytes a page has.
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <thread>

#include "job/job_context.h"
#include "job/page_source.h"
#include "job/termination.h"

namespace qv {

// 0: a header was read and the stream is at the first pixel byte; 1: the input
// ended before any byte of a header; -1: malformed, or ended inside the header.
int readPageHeader(std::FILE* input);

// 0 with pageBuffer set, or 1 (reported).
int allocPageBuffer(JobContext& job, std::size_t bytesPerRow, std::size_t rows);
void freePageBuffer(JobContext& job);

// The pages of a PPM stream: standard input, or a file the source owns and closes.
// A pipe (or any input that is not a regular file) is raised to the largest
// size the system allows and read straight into the job's buffers, waiting in
// poll, so that another thread can stop a fill that waits for the writer.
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
  void interruptFills(bool on) override;

 private:
  // Once, before the first byte is read.
  void prepare();
  FillResult fillFromStream(uint8_t* buffer, std::size_t length);

  // A termination request is for the job's own thread to see: signals reach
  // it alone, and it stops a read-ahead through interruptFills.
  bool terminating() const {
    return std::this_thread::get_id() == owner_ && terminationRequested();
  }
  const std::thread::id owner_ = std::this_thread::get_id();
  std::FILE* file_ = stdin;
  bool prepared_ = false;
  bool stream_ = false;  // read with read(2) past the stdio stream, which is unbuffered
  int wake_ = -1;        // an eventfd that interruptFills makes readable
  std::atomic<bool> interrupted_{false};
};

}  // namespace qv
