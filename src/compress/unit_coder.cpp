#include "compress/unit_coder.h"

#include <array>
#include <cstring>
#include <type_traits>

#include "byte_scan.h"
#include "compress/row_coder.h"

namespace qv {
namespace {

// The plane constants as compile-time values, so that the per-unit loop folds
// its shifts, masks and the predecessor shifts.
template <const UnitCoderParams& P>
struct FixedParams {
  static constexpr uint32_t unitBits = P.unitBits;
  static constexpr uint32_t period = P.period;
  static constexpr uint32_t capacity = P.capacity;
  static constexpr uint32_t runCountBits = P.runCountBits;
  static constexpr uint32_t runUnitBits = P.runUnitBits;
  static constexpr uint32_t runValueBytes = P.runValueBytes;
  static constexpr uint32_t kMaxPeriod = P.period;
};

// Any other valid parameters, read at run time.
struct RuntimeParams {
  uint32_t unitBits, period, capacity, runCountBits, runUnitBits, runValueBytes;
  static constexpr uint32_t kMaxPeriod = 16;
};

inline uint32_t loadBigEndian32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}

inline uint32_t findNot(const uint8_t* row, uint32_t from, uint32_t end, uint8_t fill) {
  return static_cast<uint32_t>(findNotByte(row, from, end, fill));
}

// First index in [from, end) where row[i] != row[i - distance], or end.
inline uint32_t findChange(const uint8_t* row, uint32_t from, uint32_t end, uint32_t distance) {
  uint32_t i = from;
  for (; i + 8 <= end; i += 8) {
    uint64_t a, b;
    std::memcpy(&a, row + i, 8);
    std::memcpy(&b, row + i - distance, 8);
    if (a != b) break;
  }
  while (i < end && row[i] == row[i - distance]) ++i;
  return i;
}

// The row seen as N units of W bits. Units are read by position, so that
// runs and copies can skip ahead and a literal is a stretch of the row's
// bits; the last P units are kept for the predecessor test.
template <class C>
class Units {
 public:
  Units(const C& c, const uint8_t* row, uint32_t rowBytes)
      : c_(c),
        row_(row),
        rowBytes_(rowBytes),
        count_(static_cast<uint32_t>((8ull * rowBytes + c.unitBits - 1) / c.unitBits)) {}

  uint32_t count() const { return count_; }
  uint32_t position() const { return t_; }

  // Streak: how many units in a row, ending with the one just read, equal
  // their predecessor.
  uint32_t streak = 0;

  uint32_t at(uint32_t t) const {
    const uint64_t bit = uint64_t{t} * c_.unitBits;
    const uint32_t byte = static_cast<uint32_t>(bit >> 3);
    const uint32_t shift = 32 - c_.unitBits - static_cast<uint32_t>(bit & 7);
    const uint32_t mask = (1u << c_.unitBits) - 1;
    if (byte + 4 <= rowBytes_) return (loadBigEndian32(row_ + byte) >> shift) & mask;
    uint32_t v = 0;  // near the end: bytes past the row read as zero
    for (uint32_t i = 0; i < 4; ++i) v = v << 8 | (byte + i < rowBytes_ ? row_[byte + i] : 0u);
    return (v >> shift) & mask;
  }

  // The unit read before the last one.
  uint32_t previous() const { return previous_; }

  bool next(uint32_t& x) {
    if (t_ == count_) return false;
    x = at(t_++);
    previous_ = last_;
    last_ = x;
    const uint32_t pred = history_[0];
    for (uint32_t i = 0; i + 1 < c_.period; ++i) history_[i] = history_[i + 1];
    history_[c_.period - 1] = x;
    streak = x == pred ? streak + 1 : 0;
    return true;
  }

  // In a run of v: skips the whole units ahead that equal v when v is all
  // zeros or all ones (a scan for the first other byte). Returns the number
  // skipped; the streak is left alone, as only whether the unit ending the
  // run repeats the period matters.
  uint32_t skipRun(uint32_t v) {
    const uint32_t mask = (1u << c_.unitBits) - 1;
    if (v != 0 && v != mask) return 0;
    const uint32_t from = static_cast<uint32_t>(uint64_t{t_} * c_.unitBits / 8);
    const uint32_t stop = findNot(row_, from, rowBytes_, v == 0 ? 0x00 : 0xFF);
    return skipTo(stop);
  }

  // In a copy: skips the whole units ahead that equal their predecessor.
  // With P x W a whole number of bytes D, that is a scan for the first byte
  // that differs from the byte D before it.
  uint32_t skipCopy() {
    const uint32_t periodBits = c_.period * c_.unitBits;
    if (periodBits % 8 != 0 || t_ < c_.period) return 0;
    const uint32_t from = static_cast<uint32_t>(uint64_t{t_} * c_.unitBits / 8);
    return skipTo(findChange(row_, from, rowBytes_, periodBits / 8));
  }

 private:
  // Moves to the first unit that is not wholly before byte stop and reloads
  // the predecessors. stop is at most E, so a last unit that reaches past
  // the row is never skipped: its padding is read unit by unit.
  uint32_t skipTo(uint32_t stop) {
    const uint32_t end = static_cast<uint32_t>(8ull * stop / c_.unitBits);
    if (end <= t_ + c_.period) return 0;  // not worth the reload
    const uint32_t skipped = end - t_;
    t_ = end;
    for (uint32_t i = 0; i < c_.period; ++i) history_[i] = at(t_ - c_.period + i);
    return skipped;
  }

  const C& c_;
  const uint8_t* row_;
  uint32_t rowBytes_;
  uint32_t count_;  // N
  uint32_t t_ = 0;  // the next unit to read
  uint32_t last_ = 0;
  uint32_t previous_ = 0;
  // Units t - P to t - 1, zero before the row starts.
  std::array<uint32_t, C::kMaxPeriod> history_{};
};

// Writes the codes.
template <class C>
class CodeWriter {
 public:
  CodeWriter(const C& c, const uint8_t* row, uint32_t rowBytes, uint8_t* out)
      : c_(c), row_(row), rowBytes_(rowBytes), o_(out) {}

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

  // A literal of the n units from unit first on; one unit alone goes out as
  // a run of 1.
  void literal(const Units<C>& units, uint32_t first, uint32_t n) {
    if (n == 0) return;
    if (n == 1) {
      run(units.at(first), 1);
      return;
    }
    if (n <= 64) {
      *o_++ = static_cast<uint8_t>(0x40 + (n - 2));
    } else {
      *o_++ = 0x7F;
      o_ += countExtension(o_, n - 65);
    }
    packBits(uint64_t{first} * c_.unitBits, uint64_t{n} * c_.unitBits);
  }

 private:
  // The row's bits [start, start + bits) from a fresh byte, bits past the
  // row's end zero (they are the last unit's padding), fill bits zero.
  void packBits(uint64_t start, uint64_t bits) {
    const uint32_t bytes = static_cast<uint32_t>((bits + 7) / 8);
    const uint32_t from = static_cast<uint32_t>(start / 8);
    const uint32_t shift = static_cast<uint32_t>(start % 8);
    // Whole output bytes whose source bytes lie inside the row.
    uint32_t direct = rowBytes_ - from - (shift ? 1 : 0);
    if (direct > bytes) direct = bytes;
    if (shift == 0) {
      std::memcpy(o_, row_ + from, direct);
    } else {
      const uint8_t* src = row_ + from;
      for (uint32_t j = 0; j < direct; ++j) {
        o_[j] = static_cast<uint8_t>(src[j] << shift | src[j + 1] >> (8 - shift));
      }
    }
    for (uint32_t j = direct; j < bytes; ++j) {
      const uint32_t k = from + j;
      const uint32_t hi = k < rowBytes_ ? row_[k] : 0u;
      const uint32_t lo = k + 1 < rowBytes_ ? row_[k + 1] : 0u;
      o_[j] = static_cast<uint8_t>(shift ? hi << shift | lo >> (8 - shift) : hi);
    }
    if (bits % 8) o_[bytes - 1] &= static_cast<uint8_t>(0xFF00u >> (bits % 8));
    o_ += bytes;
  }

  const C& c_;
  const uint8_t* row_;
  uint32_t rowBytes_;
  uint8_t* o_;
};

// The first attempt: codes the whole row, returns its length.
template <class C>
uint32_t codeUnits(const C& c, const uint8_t* row, uint32_t rowBytes, uint8_t* out) {
  Units<C> in(c, row, rowBytes);
  CodeWriter<C> w(c, row, rowBytes, out);
  // The pending units are always the p units just read: units [t - p, t).
  uint32_t p = 0;
  uint32_t first;
  uint32_t x;
  uint32_t v = 0;  // run unit
  uint32_t n = 0;  // run or copy count

  if (!in.next(first)) return 0;

segmentStart:
  if (!in.next(x)) {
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
  p = 2;

  // Literal mode.
  while (true) {
    if (!in.next(x)) goto finish;
    ++p;
    if (in.streak == 2) {
      w.literal(in, in.position() - p, p - 2);
      n = 2;
      goto copyMode;
    }
    if (x == in.previous()) {
      w.literal(in, in.position() - p, p - 2);
      v = x;
      n = 2;
      goto runMode;
    }
    if (p == c.capacity) {
      w.literal(in, in.position() - p, p - 2);
      p = 2;
    }
  }

runMode:
  n += in.skipRun(v);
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
  n += in.skipCopy();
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
    w.literal(in, in.position() - p, p);
  } else {
    w.literal(in, in.position() - p, p - 1);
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
