/*
 * Turns a unit-coded row back into bytes. decodeUnitRow reads a control byte, takes it as a copy,
 * literal or run of n units, and checks n against the units left before feeding them singly to a
 * UnitSink. The sink tracks the write position, and the row doubles as history, since copies read
 * earlier units back from it. Decoding stops once the row is full, and the input must then be used
 * up too.
 */
#include "compress/unit_decoder.h"

#include <algorithm>

#include "compress/count_extension.h"

namespace qv {
namespace {

// Writes units one after the other into the row's bit string and reads back
// the unit one period earlier. Bits of the last unit beyond the row must be 0.
class UnitSink {
 public:
  UnitSink(std::span<uint8_t> row, const UnitCoderParams& p)
      : row_(row),
        w_(p.unitBits),
        period_(p.period),
        rowBits_(8ull * row.size()),
        total_(unitCount(row.size(), p)) {
    // put ORs bits into place, so old contents of the buffer would corrupt the units.
    std::fill(row_.begin(), row_.end(), uint8_t{0});
  }

  uint64_t left() const { return total_ - done_; }

  // Returns false when the unit sets bits beyond the row's end.
  bool put(uint32_t u) {
    const uint64_t bit = done_ * w_;
    ++done_;
    uint32_t keep = w_;
    if (bit + w_ > rowBits_) {
      // The unit straddles the row's end: with W = 10 and a 3-byte row, unit 2 starts at bit 20,
      // so 4 bits are kept and the low 6 must be zero.
      keep = static_cast<uint32_t>(rowBits_ - bit);
      if ((u & ((1u << (w_ - keep)) - 1)) != 0) return false;
      u >>= w_ - keep;
    }
    const uint32_t end = static_cast<uint32_t>(bit % 8) + keep;
    const uint32_t bytes = (end + 7) / 8;
    // Lines the unit up with the end of the bytes it touches: 12 bits from bit 0 span 2 bytes and
    // shift left by 4.
    uint64_t v = uint64_t{u} << (8 * bytes - end);
    uint8_t* p = row_.data() + bit / 8;
    for (uint32_t i = bytes; i-- > 0; v >>= 8) p[i] |= static_cast<uint8_t>(v);
    return true;
  }

  // Unit t - P lies wholly inside the row: only the last unit reaches past it.
  uint32_t predecessor() const {
    // Copies within the first period repeat zero units, matching the encoder's zeroed history.
    if (done_ < period_) return 0;
    const uint64_t bit = (done_ - period_) * w_;
    const uint32_t end = static_cast<uint32_t>(bit % 8) + w_;
    const uint32_t bytes = (end + 7) / 8;
    const uint8_t* p = row_.data() + bit / 8;
    uint64_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return static_cast<uint32_t>(v >> (8 * bytes - end)) & ((1u << w_) - 1);
  }

 private:
  static uint64_t unitCount(std::size_t bytes, const UnitCoderParams& p) {
    return (8ull * bytes + p.unitBits - 1) / p.unitBits;
  }
  std::span<uint8_t> row_;
  uint32_t w_;
  uint32_t period_;
  uint64_t rowBits_;
  uint64_t total_;
  uint64_t done_ = 0;
};

constexpr std::string_view kTruncated = "code truncated";
constexpr std::string_view kPastRow = "count runs past the end of the row";
constexpr std::string_view kBitsPastRow = "unit bits set beyond the end of the row";
constexpr std::string_view kFillBits = "literal fill bits not zero";
constexpr std::string_view kShort = "codes end before the row is complete";
constexpr std::string_view kLeftOver = "bytes left over after the row";
constexpr std::string_view kBadParams = "invalid unit coder parameters";

}  // namespace

DecodeResult decodeUnitRow(std::span<const uint8_t> coded, std::span<uint8_t> row,
                           const UnitCoderParams& params) {
  // Must precede the sink, whose constructor divides by unitBits; a width of 1 to 24 also keeps
  // the unit masks within 32 bits.
  if (!isValidUnitCoder(params)) return decodeError(0, kBadParams);
  UnitSink sink(row, params);
  const uint32_t w = params.unitBits;
  std::size_t pos = 0;
  while (sink.left() > 0) {
    if (pos >= coded.size()) return decodeError(pos, kShort);
    const std::size_t at = pos;
    const uint8_t control = coded[pos++];
    uint64_t n = 0;
    if (control < 0x40) {
      n = control + 1u;
      if (control == 0x3F) {
        if (!readCountExtension(coded, pos, sink.left(), n)) return decodeError(at, kTruncated);
        n += 64;
      }
      if (n > sink.left()) return decodeError(at, kPastRow);
      // Goes unit by unit because a copy longer than the period repeats units it has just written
      // itself.
      for (uint64_t i = 0; i < n; ++i) {
        if (!sink.put(sink.predecessor())) return decodeError(at, kBitsPastRow);
      }
    } else if (control < 0x80) {
      n = control - 0x40u + 2;
      if (control == 0x7F) {
        if (!readCountExtension(coded, pos, sink.left(), n)) return decodeError(at, kTruncated);
        n += 65;
      }
      if (n > sink.left()) return decodeError(at, kPastRow);
      const uint64_t bytes = (n * w + 7) / 8;
      if (coded.size() - pos < bytes) return decodeError(at, kTruncated);
      uint64_t acc = 0;
      uint32_t bits = 0;
      // Bytes load only when a unit needs them, so fewer than 8 bits remain afterwards: two 10-bit
      // units take 3 bytes and leave 4 fill bits.
      for (uint64_t i = 0; i < n; ++i) {
        while (bits < w) {
          acc = acc << 8 | coded[pos++];
          bits += 8;
        }
        bits -= w;
        if (!sink.put(static_cast<uint32_t>(acc >> bits) & ((1u << w) - 1))) {
          return decodeError(pos - 1, kBitsPastRow);
        }
      }
      if ((acc & ((1u << bits) - 1)) != 0) return decodeError(pos - 1, kFillBits);
    } else {
      const uint32_t countBits = params.runCountBits;
      const uint32_t maxCount = (1u << countBits) - 1;
      // The mask drops the top control bit. With 5 count bits, 2 unit bits and 1 value byte, 8B FF
      // gives c = 2 and u = 0x3FF, a run of 3.
      const uint32_t c = (control >> params.runUnitBits) & maxCount;
      uint32_t u = control & ((1u << params.runUnitBits) - 1);
      if (coded.size() - pos < params.runValueBytes) return decodeError(at, kTruncated);
      for (uint32_t i = 0; i < params.runValueBytes; ++i) u = u << 8 | coded[pos++];
      n = c + 1u;
      if (c == maxCount) {
        if (!readCountExtension(coded, pos, sink.left(), n)) return decodeError(at, kTruncated);
        n += maxCount + 1;
      }
      if (n > sink.left()) return decodeError(at, kPastRow);
      for (uint64_t i = 0; i < n; ++i) {
        if (!sink.put(u)) return decodeError(at, kBitsPastRow);
      }
    }
  }
  if (pos != coded.size()) return decodeError(pos, kLeftOver);
  return {};
}

}  // namespace qv
