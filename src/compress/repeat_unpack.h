#pragma once
// The repeat decoding loop, shared by unpackRepeats and decodeLevelRow: it
// hands every rebuilt level code, with the offset of the byte that holds it,
// to emit(code, offset) -> DecodeResult.
#include <cstddef>
#include <cstdint>
#include <span>

#include "compress/count_extension.h"
#include "compress/decode_result.h"
#include "compress/repeat_coder.h"

namespace qv::detail {

inline constexpr std::string_view kNotRepeatCode = "byte below 0x10 is not a repeat code";
inline constexpr std::string_view kRepeatTruncated = "repeat code truncated";
inline constexpr std::string_view kRepeatTooLong = "repeat count longer than one match can be";
inline constexpr std::string_view kOperandNotLevelCode = "repeat operand below 0x10";

template <class Emit>
DecodeResult unpackRepeatCodes(std::span<const uint8_t> packed, Emit&& emit) {
  std::size_t pos = 0;
  while (pos < packed.size()) {
    const std::size_t at = pos;
    const uint8_t b = packed[pos++];
    if (b >= 0x10) {
      if (DecodeResult r = emit(b, at); !r.ok) return r;
      continue;
    }
    uint32_t period = 0, minCount = 0, fixed = 0;  // fixed: a, a b or a b c
    switch (b) {
      case kByteRunCode:
        period = 1, minCount = 6, fixed = 1;
        break;
      case kPairRepeatCode:
        period = 2, minCount = 5, fixed = 2;
        break;
      case kFixedFirstPairsCode:
        period = 2, minCount = 4, fixed = 1;
        break;
      case kFixedFirstTriplesCode:
        period = 3, minCount = 4, fixed = 1;
        break;
      case kFixedPairTriplesCode:
        period = 3, minCount = 3, fixed = 2;
        break;
      case kTripleRepeatCode:
        period = 3, minCount = 3, fixed = 3;
        break;
      default:
        return decodeError(at, kNotRepeatCode);
    }
    const uint32_t maxCount = kRepeatWindowLimit / period;
    uint64_t n = 0;
    if (!readCountExtension(packed, pos, maxCount, n)) return decodeError(at, kRepeatTruncated);
    n += minCount;
    if (n > maxCount) return decodeError(at, kRepeatTooLong);
    const std::size_t varying = (period - fixed) * n;
    if (packed.size() - pos < fixed + varying) return decodeError(at, kRepeatTruncated);
    const std::size_t fixedAt = pos;
    for (uint32_t i = 0; i < fixed + varying; ++i) {
      if (packed[pos + i] < 0x10) return decodeError(pos + i, kOperandNotLevelCode);
    }
    pos += fixed + varying;
    // Period i takes the fixed bytes, then its share of the varying bytes.
    std::size_t var = fixedAt + fixed;
    for (uint64_t i = 0; i < n; ++i) {
      for (uint32_t f = 0; f < fixed; ++f) {
        if (DecodeResult r = emit(packed[fixedAt + f], fixedAt + f); !r.ok) return r;
      }
      for (uint32_t v = fixed; v < period; ++v, ++var) {
        if (DecodeResult r = emit(packed[var], var); !r.ok) return r;
      }
    }
  }
  return {};
}

}  // namespace qv::detail
