#include "compress/unit_coder.h"

#include <array>
#include <cstring>

#include "compress/row_coder.h"

namespace qv {
namespace {

// The plane constants as compile-time values, so that the per-unit loop folds
// its shifts, masks and period index.
template <const UnitCoderParams& P>
struct FixedParams {
  static constexpr uint32_t unitBits = P.unitBits;
  static constexpr uint32_t period = P.period;
  static constexpr uint32_t capacity = P.capacity;
  static constexpr uint32_t runCountBits = P.runCountBits;
  static constexpr uint32_t runUnitBits = P.runUnitBits;
  static constexpr uint32_t runValueBytes = P.runValueBytes;
  using Unit = std::conditional_t<(P.unitBits > 16), uint32_t, uint16_t>;
  static constexpr uint32_t kMaxCapacity = P.capacity;
  static constexpr uint32_t kMaxPeriod = P.period;
};

// Any other valid parameters, read at run time.
struct RuntimeParams {
  uint32_t unitBits, period, capacity, runCountBits, runUnitBits, runValueBytes;
  using Unit = uint32_t;
  static constexpr uint32_t kMaxCapacity = 4096;
  static constexpr uint32_t kMaxPeriod = 16;
};

// Writes the codes. Units are whole integers below 2^W.
template <class C>
class CodeWriter {
 public:
  using Unit = typename C::Unit;
  CodeWriter(const C& c, uint8_t* out) : c_(c), o_(out) {}

  uint8_t* position() const { return o_; }

  void copy(uint32_t n) {
    if (n <= 63) {
      *o_++ = static_cast<uint8_t>(n - 1);
    } else {
      *o_++ = 0x3F;
      o_ += countExtension(o_, n - 64);
    }
  }

  void run(uint32_t u, uint32_t n) {
    const uint32_t maxCount = (1u << c_.runCountBits) - 1;
    const uint32_t count = n - 1 < maxCount ? n - 1 : maxCount;
    *o_++ = static_cast<uint8_t>(0x80 | count << c_.runUnitBits | u >> (8 * c_.runValueBytes));
    if (c_.runValueBytes == 2) *o_++ = static_cast<uint8_t>(u >> 8);
    if (c_.runValueBytes >= 1) *o_++ = static_cast<uint8_t>(u);
    if (count == maxCount) o_ += countExtension(o_, n - (maxCount + 1));
  }

  // A literal of n units; one unit alone goes out as a run of 1.
  void literal(const Unit* units, uint32_t n) {
    if (n == 0) return;
    if (n == 1) {
      run(units[0], 1);
      return;
    }
    if (n <= 64) {
      *o_++ = static_cast<uint8_t>(0x40 + (n - 2));
    } else {
      *o_++ = 0x7F;
      o_ += countExtension(o_, n - 65);
    }
    uint64_t acc = 0;
    uint32_t bits = 0;
    for (uint32_t i = 0; i < n; ++i) {
      acc = acc << c_.unitBits | units[i];
      bits += c_.unitBits;
      while (bits >= 8) {
        bits -= 8;
        *o_++ = static_cast<uint8_t>(acc >> bits);
      }
    }
    if (bits > 0) *o_++ = static_cast<uint8_t>(acc << (8 - bits));
  }

 private:
  const C& c_;
  uint8_t* o_;
};

// Reads the row unit by unit, keeping the predecessors and the streak.
template <class C>
class UnitReader {
 public:
  using Unit = typename C::Unit;
  UnitReader(const C& c, const uint8_t* row, uint32_t rowBytes)
      : c_(c), p_(row), end_(row + rowBytes), left_(unitCount(rowBytes, c)) {}

  // Streak: how many units in a row, ending with the one just read, equal
  // their predecessor.
  uint32_t streak = 0;

  bool next(Unit& x) {
    if (left_ == 0) return false;
    --left_;
    while (bits_ < c_.unitBits) {
      acc_ = acc_ << 8 | (p_ != end_ ? *p_++ : 0u);
      bits_ += 8;
    }
    bits_ -= c_.unitBits;
    x = static_cast<Unit>((acc_ >> bits_) & ((1u << c_.unitBits) - 1));
    Unit& pred = history_[slot_];
    streak = x == pred ? streak + 1 : 0;
    pred = x;
    slot_ = slot_ + 1 == c_.period ? 0 : slot_ + 1;
    return true;
  }

 private:
  static constexpr uint32_t unitCount(uint32_t rowBytes, const C& c) {
    return static_cast<uint32_t>((8ull * rowBytes + c.unitBits - 1) / c.unitBits);
  }
  const C& c_;
  const uint8_t* p_;
  const uint8_t* end_;
  uint32_t left_;
  uint64_t acc_ = 0;
  uint32_t bits_ = 0;
  // The last P units, zero before the row starts; slot_ holds unit t - P.
  std::array<Unit, C::kMaxPeriod> history_{};
  uint32_t slot_ = 0;
};

// The first attempt: codes the whole row, returns its length.
template <class C>
uint32_t codeUnits(const C& c, const uint8_t* row, uint32_t rowBytes, uint8_t* out) {
  using Unit = typename C::Unit;
  UnitReader<C> in(c, row, rowBytes);
  CodeWriter<C> w(c, out);
  std::array<Unit, C::kMaxCapacity> pending;
  uint32_t p = 0;  // pending units
  Unit first;
  Unit x;
  Unit v = 0;      // run unit
  uint32_t n = 0;  // run or copy count

  if (!in.next(first)) return 0;

segmentStart:
  if (!in.next(x)) {
    pending[0] = first;
    p = 1;
    goto finish;
  }
  if (x == first) {
    v = x;
    n = 2;
    goto runMode;
  }
  if (in.streak == 2) {
    n = 2;
    goto copyMode;
  }
  pending[0] = first;
  pending[1] = x;
  p = 2;

  // Literal mode.
  while (true) {
    if (!in.next(x)) goto finish;
    pending[p++] = x;
    if (in.streak == 2) {
      w.literal(pending.data(), p - 2);
      n = 2;
      goto copyMode;
    }
    if (x == pending[p - 2]) {
      w.literal(pending.data(), p - 2);
      v = x;
      n = 2;
      goto runMode;
    }
    if (p == c.capacity) {
      w.literal(pending.data(), p - 2);
      pending[0] = pending[p - 2];
      pending[1] = pending[p - 1];
      p = 2;
    }
  }

runMode:
  while (in.next(x)) {
    if (x != v) {
      w.run(v, n);
      // The streak restarts from the unit that ended the run.
      if (in.streak != 0) in.streak = 1;
      first = x;
      goto segmentStart;
    }
    ++n;
  }
  w.run(v, n);
  return static_cast<uint32_t>(w.position() - out);

copyMode:
  while (in.next(x)) {
    if (in.streak == 0) {
      w.copy(n);
      first = x;
      goto segmentStart;
    }
    ++n;
  }
  w.copy(n);
  return static_cast<uint32_t>(w.position() - out);

finish:
  // The row ended with p pending units; a last unit that repeats the period
  // leaves as a copy of one.
  if (in.streak == 0) {
    w.literal(pending.data(), p);
  } else {
    w.literal(pending.data(), p - 1);
    w.copy(1);
  }
  return static_cast<uint32_t>(w.position() - out);
}

template <class C>
uint32_t encodeWith(const C& c, const uint8_t* row, uint8_t* out, uint32_t rowBytes,
                    uint8_t* checksum) {
  uint32_t length = codeUnits(c, row, rowBytes, out);
  if (length > rowBytes + 20) {
    // Size guard: the row goes out as one literal of all N units, its bytes
    // as they are, zero-filled to whole units.
    const uint32_t units = static_cast<uint32_t>((8ull * rowBytes + c.unitBits - 1) / c.unitBits);
    const uint32_t packed = static_cast<uint32_t>((uint64_t{units} * c.unitBits + 7) / 8);
    uint8_t* o = out;
    if (units <= 64) {
      *o++ = static_cast<uint8_t>(0x40 | (units - 2));
    } else {
      *o++ = 0x7F;
      o += countExtension(o, units - 65);
    }
    std::memcpy(o, row, rowBytes);
    o += rowBytes;
    std::memset(o, 0, packed - rowBytes);
    o += packed - rowBytes;
    length = static_cast<uint32_t>(o - out);
  }
  *checksum = addToChecksum(*checksum, out, out + length);
  return length;
}

template <const UnitCoderParams& P>
uint32_t encodeFixed(const uint8_t* row, uint8_t* out, uint32_t rowBytes, uint8_t* checksum) {
  static_assert(isValidUnitCoder(P));
  return encodeWith(FixedParams<P>{}, row, out, rowBytes, checksum);
}

}  // namespace

uint32_t encodeCyanRow(const uint8_t* row, uint8_t* out, uint32_t rowBytes, uint8_t* checksum) {
  return encodeFixed<kCyanUnitCoder>(row, out, rowBytes, checksum);
}
uint32_t encodeMagentaRow(const uint8_t* row, uint8_t* out, uint32_t rowBytes, uint8_t* checksum) {
  return encodeFixed<kMagentaUnitCoder>(row, out, rowBytes, checksum);
}
uint32_t encodeYellowRow(const uint8_t* row, uint8_t* out, uint32_t rowBytes, uint8_t* checksum) {
  return encodeFixed<kYellowUnitCoder>(row, out, rowBytes, checksum);
}
uint32_t encodeBlackRow(const uint8_t* row, uint8_t* out, uint32_t rowBytes, uint8_t* checksum) {
  return encodeFixed<kBlackUnitCoder>(row, out, rowBytes, checksum);
}

uint32_t encodeUnitRow(const uint8_t* row, uint8_t* out, uint32_t rowBytes, uint8_t* checksum,
                       const UnitCoderParams& params) {
  if (params == kCyanUnitCoder) return encodeCyanRow(row, out, rowBytes, checksum);
  if (params == kMagentaUnitCoder) return encodeMagentaRow(row, out, rowBytes, checksum);
  if (params == kYellowUnitCoder) return encodeYellowRow(row, out, rowBytes, checksum);
  if (!isValidUnitCoder(params)) return 0;
  const RuntimeParams c{params.unitBits,     params.period,      params.capacity,
                        params.runCountBits, params.runUnitBits, params.runValueBytes};
  return encodeWith(c, row, out, rowBytes, checksum);
}

}  // namespace qv
