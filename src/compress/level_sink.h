/*
 * Splits each code into a run of bytes 00 or FF and an optional byte after it, and writes them at
 * a position kept between calls. Codes must therefore be fed in order, stopping at the first
 * error. A row left short is no error in feed, so callers ask complete() after the last code.
 */
#pragma once
// Shared by the level and repeat decoders: turns level codes, one at a time,
// back into reduced row bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "compress/decode_result.h"
#include "compress/level_codes.h"

namespace qv::detail {

inline constexpr std::string_view kNotLevelCode = "byte below 0x10 is not a level code";
inline constexpr std::string_view kBadLevelCode = "level code A7 cannot occur";
inline constexpr std::string_view kLevelPastRow = "level code runs past the end of the row";
inline constexpr std::string_view kLevelShort = "level codes end before the row is complete";

class LevelSink {
 public:
  explicit LevelSink(std::span<uint8_t> row) : row_(row) {}

  bool complete() const { return pos_ == row_.size(); }

  // Adds the bytes of one level code; at is reported on error.
  DecodeResult feed(uint8_t code, std::size_t at) {
    using namespace levelcode;
    if (code < kLowest) return decodeError(at, kNotLevelCode);
    if (code == kNever) return decodeError(at, kBadLevelCode);
    uint32_t zeros = 0, ones = 0;
    // Negative means none, because 0x00 is itself a possible last byte.
    int last = -1;  // the byte after the run, if any
    const uint32_t low3 = code & 7;
    if (code < kZerosThenHF) {
      (code & (kOnes ^ kZeros) ? ones : zeros) = low3 + 1;
    } else if (code < kZerosThen0L) {
      zeros = ((code >> 3) & 1) + 1;
      // Low bits 0 to 6 give even nibbles 2 to 14: code 0x2B makes two bytes 00, then 0x8F.
      last = low3 == kWithF ? 0xFF : (2 * (low3 + 1)) << 4 | 0x0F;
    } else if (code < kByte) {
      zeros = ((code >> 3) & 1) + 1;
      last = low3 == kWithF ? 0x0F : 2 * (low3 + 1);
    } else if (code < kOnesThenH0) {
      last = (2 * ((code >> 3) & 7)) << 4 | (low3 == kWithF ? 0x0F : 2 * (low3 + 1));
    } else if (code < kZerosThenH0) {
      ones = ((code >> 3) & 3) + 1;
      last = low3 == 0 ? 0x00 : (2 * low3) << 4;
    } else if (code < kOnesThenFL) {
      // No 1 is added here, so the run may be empty: 0xA0 gives just 0x20.
      zeros = (code >> 3) & 3;
      last = low3 == kWithF ? 0xF0 : (2 * (low3 + 1)) << 4;
    } else if (code < kOnesThenHF) {
      ones = (code >> 3) & 3;
      last = 0xF0 | 2 * low3;
    } else {
      ones = ((code >> 3) & 3) + 1;
      last = (2 * low3) << 4 | 0x0F;
    }
    const std::size_t bytes = zeros + ones + (last >= 0 ? 1 : 0);
    // Tested before any write, so a refused code leaves the row untouched; pos_ never passes the
    // size, so the subtraction cannot wrap.
    if (bytes > row_.size() - pos_) return decodeError(at, kLevelPastRow);
    for (; zeros > 0; --zeros) row_[pos_++] = 0x00;
    for (; ones > 0; --ones) row_[pos_++] = 0xFF;
    if (last >= 0) row_[pos_++] = static_cast<uint8_t>(last);
    return {};
  }

 private:
  std::span<uint8_t> row_;
  std::size_t pos_ = 0;
};

}  // namespace qv::detail
