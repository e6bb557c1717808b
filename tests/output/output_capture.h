#pragma once
// Helpers of the output tests: a captured output stream, a sink that counts and
// refuses writes, and hex byte strings.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "common/test_util.h"
#include "output/device_context.h"
#include "output/output_stream.h"

namespace qv::test {

// "C0 00 F8 86" -> the bytes.
inline Bytes hex(const std::string& text) {
  Bytes bytes;
  const char* p = text.c_str();
  while (*p) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    char* end = nullptr;
    bytes.push_back(static_cast<uint8_t>(std::strtoul(std::string(p, 2).c_str(), &end, 16)));
    p += 2;
  }
  return bytes;
}

// The bytes of a name as the stream carries it: a ubyte_array with a ubyte length.
inline Bytes nameArray(const std::string& name) {
  Bytes bytes(3 + name.size());
  bytes[0] = 0xC8;
  bytes[1] = 0xC0;
  bytes[2] = static_cast<uint8_t>(name.size());
  std::copy(name.begin(), name.end(), bytes.begin() + 3);
  return bytes;
}

// An output stream over memory.
struct Capture {
  MemoryFile file;
  OutputStream out{file.get()};
  Bytes bytes() { return file.bytes(); }
};

// A device context writing into memory.
struct DeviceCapture {
  MemoryFile file;
  OutputStream out{file.get()};
  DeviceContext device;
  DeviceCapture() { device.out = &out; }
  Bytes bytes() { return file.bytes(); }
};

// A sink that records every write call reaching it and refuses the calls whose
// numbers (from 1) are listed, so that a test sees how many writes a writer makes
// and what it does after a refused one. Unbuffered unless asked, so that every
// write of the stream reaches it at once; a buffered one shows what was flushed.
class CountingSink {
 public:
  explicit CountingSink(std::set<int> refused = {}, bool buffered = false)
      : refused_(std::move(refused)) {
    cookie_io_functions_t io{};
    io.write = &CountingSink::onWrite;
    file_ = fopencookie(this, "w", io);
    if (!buffered) std::setvbuf(file_, nullptr, _IONBF, 0);
  }
  ~CountingSink() { std::fclose(file_); }
  CountingSink(const CountingSink&) = delete;
  CountingSink& operator=(const CountingSink&) = delete;

  std::FILE* get() const { return file_; }
  int calls() const { return calls_; }
  const Bytes& bytes() const { return bytes_; }

 private:
  static ssize_t onWrite(void* cookie, const char* data, size_t size) {
    auto* self = static_cast<CountingSink*>(cookie);
    ++self->calls_;
    if (self->refused_.count(self->calls_)) return 0;  // glibc takes 0 as a failed write
    self->bytes_.insert(self->bytes_.end(), data, data + size);
    return static_cast<ssize_t>(size);
  }

  std::set<int> refused_;
  int calls_ = 0;
  Bytes bytes_;
  std::FILE* file_;
};

}  // namespace qv::test
