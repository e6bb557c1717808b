#pragma once
// The one output channel of a job: a buffered byte sink (standard output in the
// filter, a memory stream in tests). Write failures are not acted on.
#include <cstddef>
#include <cstdio>

namespace qv {

class OutputStream {
 public:
  explicit OutputStream(std::FILE* sink) : sink_(sink) {}

  bool write(const void* data, std::size_t length) {
    return length == 0 || std::fwrite(data, 1, length, sink_) == length;
  }
  void flush() { std::fflush(sink_); }

 private:
  std::FILE* sink_;
};

}  // namespace qv
