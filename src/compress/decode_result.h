#pragma once
// Outcome of the strict row decoders.
#include <cstddef>
#include <string_view>

namespace qv {

// ok, or the offset into the coded input where the fault was found and what it is.
struct DecodeResult {
  bool ok = true;
  std::size_t offset = 0;
  std::string_view error;
};

inline DecodeResult decodeError(std::size_t offset, std::string_view error) {
  return DecodeResult{false, offset, error};
}

}  // namespace qv
