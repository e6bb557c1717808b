#pragma once
// Numbers of more than one byte in a job: the stream binds its values low byte
// first, image blocks carry theirs high byte first. Callers check that the
// bytes are there.
#include <cstddef>
#include <cstdint>
#include <span>

namespace qv {

// The number of width bytes (1 to 4) at `at`, low byte first.
inline uint32_t littleEndian(std::span<const uint8_t> bytes, std::size_t at, std::size_t width) {
  uint32_t x = 0;
  for (std::size_t i = width; i-- > 0;) x = x << 8 | bytes[at + i];
  return x;
}

// The number of width bytes (1 to 4) at `at`, high byte first.
inline uint32_t bigEndian(std::span<const uint8_t> bytes, std::size_t at, std::size_t width) {
  uint32_t x = 0;
  for (std::size_t i = 0; i < width; ++i) x = x << 8 | bytes[at + i];
  return x;
}

}  // namespace qv
