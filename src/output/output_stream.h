#pragma once
// The one output channel of a job: a stream over a byte sink. The filter's sink
// is standard output; a printer application's is a write function of its
// device; tests use a memory stream.
//
// Who owns what: the caller owns the sink and keeps it alive for the job; the
// stream only points at it. Bytes reach the sink in the order the job writes
// them, and explicit flushes happen where the job format puts them (band starts
// and ends, page ends, the job's end). The stream remembers the first write or
// flush that failed and drops everything after it: a job with a hole in it is
// of no use to a printer, and the job loop ends the job at its next safe point.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace qv {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // false when not all of the bytes could be written.
  virtual bool write(const void* data, std::size_t length) = 0;
  // Hands on whatever the sink holds back; false on failure.
  virtual bool flush() = 0;
};

// A stdio stream; its own buffering applies.
class FileSink final : public ByteSink {
 public:
  explicit FileSink(std::FILE* file) : file_(file) {}
  bool write(const void* data, std::size_t length) override {
    return std::fwrite(data, 1, length, file_) == length;
  }
  bool flush() override { return std::fflush(file_) == 0 && !std::ferror(file_); }

 private:
  std::FILE* file_;
};

// A write function, such as a device handle's, called with chunks of up to
// kChunk bytes and at every flush.
class CallbackSink final : public ByteSink {
 public:
  using WriteFunction = bool (*)(void* context, const void* data, std::size_t length);
  using FlushFunction = bool (*)(void* context);
  static constexpr std::size_t kChunk = 1 << 16;

  CallbackSink(WriteFunction write, FlushFunction flush, void* context)
      : write_(write), flush_(flush), context_(context) {
    buffer_.reserve(kChunk);
  }
  bool write(const void* data, std::size_t length) override;
  bool flush() override;

 private:
  bool drain();

  WriteFunction write_;
  FlushFunction flush_;  // may be null
  void* context_;
  std::vector<uint8_t> buffer_;
};

class OutputStream {
 public:
  explicit OutputStream(std::FILE* file) : file_(file), sink_(&file_) {}
  explicit OutputStream(ByteSink& sink) : file_(nullptr), sink_(&sink) {}
  OutputStream(const OutputStream&) = delete;  // sink_ may point at file_
  OutputStream& operator=(const OutputStream&) = delete;

  bool write(const void* data, std::size_t length) {
    if (failed_) return false;
    if (length != 0 && !sink_->write(data, length)) fail();
    return !failed_;
  }
  void flush() {
    if (!failed_ && !sink_->flush()) fail();
  }
  // A write or flush has failed: the sink lacks bytes of the job.
  bool failed() const { return failed_; }
  // The errno of the first failure, 0 when the sink gave none.
  int error() const { return error_; }

 private:
  void fail() {
    failed_ = true;
    error_ = errno;
  }

  FileSink file_;
  ByteSink* sink_;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace qv
