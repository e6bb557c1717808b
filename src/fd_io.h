#pragma once
// Whole writes and reads on a descriptor, carried on past signals that
// interrupt them, and the input pipe a page arrives through.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace qv {

// False when the descriptor takes no more (an error, or nothing written).
inline bool writeAll(int fd, const void* data, std::size_t length) {
  const auto* at = static_cast<const uint8_t*>(data);
  while (length > 0) {
    const ssize_t n = ::write(fd, at, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// False on an error or an end before length bytes.
inline bool readAll(int fd, void* data, std::size_t length) {
  auto* at = static_cast<uint8_t*>(data);
  while (length > 0) {
    const ssize_t n = ::read(fd, at, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// The most an input pipe is raised to: a page is some 100 MB, and past a few
// bands of read-ahead a larger pipe only lets the writer run further ahead.
inline constexpr int kInputPipeBytes = 4 << 20;

// Raises a pipe to kInputPipeBytes, or to what /proc/sys/fs/pipe-max-size
// allows when that is less: the default 64 KiB make the writer and the job
// take turns every 64 KiB, which costs more than the copying. Anything that is
// not a pipe, or a system that refuses, leaves the descriptor as it is.
inline void enlargePipe(int fd) {
  int most = kInputPipeBytes;
  if (std::FILE* limit = std::fopen("/proc/sys/fs/pipe-max-size", "re")) {
    long allowed = 0;
    if (std::fscanf(limit, "%ld", &allowed) == 1 && allowed > 0 && allowed < most) {
      most = static_cast<int>(allowed);
    }
    std::fclose(limit);
  }
  // A user over the system's quota of pipe memory may still get the usual
  // 1 MiB.
  if (fcntl(fd, F_SETPIPE_SZ, most) < 0 && most > (1 << 20)) fcntl(fd, F_SETPIPE_SZ, 1 << 20);
}

}  // namespace qv
