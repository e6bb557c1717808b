#pragma once
// cupsd reads a filter's standard error line by line and acts on each line's
// prefix ("ERROR:", "INFO:", "PAGE:", ...); a line without one is only logged.
// The library writes its messages in three styles: with such a prefix, as
// "Error: ... !!", and a few bare texts. While a CupsMessages lives, standard
// error is a stream that hands cupsd every line with a prefix it knows, so that
// no error of the library passes as a debug line.
#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace qv {

// A line (without its line feed) as cupsd is to read it: unchanged when it
// has a CUPS prefix, "ERROR: ..." for "Error: ...", "ERROR: " before any other.
std::string cupsMessage(std::string_view line);

class CupsMessages {
 public:
  // Replaces stderr by a stream that writes whole, rewritten lines to fd.
  explicit CupsMessages(int fd = 2);
  CupsMessages(const CupsMessages&) = delete;
  CupsMessages& operator=(const CupsMessages&) = delete;
  // Writes a last unfinished line and puts the old stderr back.
  ~CupsMessages();

 private:
  static ssize_t write(void* cookie, const char* data, std::size_t length);
  static int close(void* cookie);
  void emit(std::string_view line);

  int fd_;
  std::FILE* previous_ = nullptr;
  std::FILE* stream_ = nullptr;
  std::string pending_;  // the line being written
};

}  // namespace qv
