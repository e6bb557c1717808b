#pragma once
// Whole writes and reads on a descriptor, carried on past signals that
// interrupt them.
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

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

}  // namespace qv
