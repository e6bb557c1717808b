#pragma once
// What the fuzz targets share: a reader of the input's leading control bytes,
// a scratch folder for readers that take a path, the filter's messages kept
// out of the fuzzer's log, and a failure that libFuzzer records as a crash.
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "output/output_stream.h"

namespace qv::fuzz {

// A job's bytes, kept for the inspector.
class MemorySink final : public ByteSink {
 public:
  bool write(const void* data, std::size_t length) override {
    const auto* b = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), b, b + length);
    return true;
  }
  bool flush() override { return true; }
  std::vector<uint8_t> bytes;
};

// The fuzzer's own log: the library's messages go elsewhere (see quietMessages).
inline std::FILE* logStream() {
  static std::FILE* const log = stderr;
  return log;
}

// The library writes its messages to stderr, one line per event; thousands of
// runs a second would bury the fuzzer's log. libFuzzer and the sanitizers keep
// the real standard error (they write to the descriptor or to the stream they
// took at start-up); only the library's stream goes to /dev/null.
// QV_FUZZ_MESSAGES=1 keeps the messages, for replaying one input.
inline void quietMessages() {
  logStream();
  const char* keep = std::getenv("QV_FUZZ_MESSAGES");
  if (keep && *keep && *keep != '0') return;
  if (std::FILE* null = std::fopen("/dev/null", "w")) stderr = null;
}

// A property of the library does not hold: say which, and crash so that
// libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fputs("FUZZ CHECK FAILED: ", logStream());
  std::vfprintf(logStream(), format, args);
  std::fputc('\n', logStream());
  va_end(args);
  std::fflush(logStream());
  std::abort();
}

#define QV_FUZZ_CHECK(cond, ...)                \
  do {                                          \
    if (!(cond)) ::qv::fuzz::fail(__VA_ARGS__); \
  } while (0)

// Control bytes at the front of an input, then the payload. Past the end of
// the input every byte reads as 0, so any input is a valid one.
class Reader {
 public:
  Reader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t u16() {
    const uint16_t lo = byte();
    return static_cast<uint16_t>(lo | byte() << 8);
  }
  // What follows the control bytes.
  std::span<const uint8_t> rest() const {
    return at_ < size_ ? std::span<const uint8_t>(data_ + at_, size_ - at_)
                       : std::span<const uint8_t>();
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// One scratch folder per fuzzing process, in TMPDIR, removed when the process
// ends normally.
inline const std::string& scratchDir() {
  static const std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) fail("cannot create a scratch folder from %s", pattern.c_str());
    return pattern;
  }();
  // Registered after dir is made, so it runs before dir is destroyed.
  static const bool removal = std::atexit([] {
                                std::error_code ignored;
                                std::filesystem::remove_all(dir, ignored);
                              }) == 0;
  (void)removal;
  return dir;
}

// Writes bytes to a file of the scratch folder and returns its path.
inline std::string writeScratch(const char* name, std::span<const uint8_t> bytes) {
  const std::string path = scratchDir() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) fail("cannot write %s: %s", path.c_str(), std::strerror(errno));
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    fail("cannot write %s: %s", path.c_str(), std::strerror(errno));
  }
  if (std::fclose(f) != 0) fail("cannot write %s: %s", path.c_str(), std::strerror(errno));
  return path;
}

// A read stream over the bytes (fmemopen refuses an empty buffer).
inline std::FILE* openBytes(std::span<const uint8_t> bytes) {
  std::FILE* f = bytes.empty() ? std::fopen("/dev/null", "rb")
                               : fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
  if (!f) fail("cannot open a stream over %zu bytes", bytes.size());
  return f;
}

}  // namespace qv::fuzz
