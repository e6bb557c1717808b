#include "halftone/halftone_row.h"

#include <bit>
#include <cstring>

namespace qv {

namespace {

// One plane's pattern row and position for the row being halftoned.
struct PlaneCursor {
  const std::array<const uint8_t*, 256>* levels = nullptr;
  const uint8_t* values = nullptr;  // the plane's run values
  uint8_t* out = nullptr;
  uint32_t rowOffset = 0;  // byte of the pattern row's first bit (1 bit) or pixel (4 bits)
  uint32_t rowShift = 0;   // bit of that byte where the row starts (1 bit only)
  uint32_t length = 0;     // pattern row length: bits (1 bit) or pixels (4 bits)
  uint32_t phase = 0;      // column phase of the next pixel
  uint32_t acc = 0;        // 1 bit: the byte in progress, its pixels in the high bits
  uint32_t ink = 0;
  int windowLevels = -1;  // 1 bit: levels up to this one can be read as a 64-bit window
  uint8_t lastByte = 0;   // 1 bit: the row's last byte as it was before the row
};

uint32_t positiveMod(int value, uint32_t modulus) {
  const long long r = static_cast<long long>(value) % static_cast<long long>(modulus);
  return static_cast<uint32_t>(r < 0 ? r + modulus : r);
}

// k (1..8) bits from bit position `bit` of p, no wrap, top-aligned in a byte.
inline uint32_t bitsAt(const uint8_t* p, uint32_t bit, uint32_t k) {
  p += bit >> 3;
  const uint32_t s = bit & 7;
  uint32_t x = static_cast<uint32_t>(p[0]) << 8;
  // The second byte is read only when the bits reach into it, so the last pattern
  // of a set is never overrun.
  if (s + k > 8) x |= p[1];
  return ((x << s) >> 8) & (0xFF00u >> k) & 0xFFu;
}

// k (1..8) pattern bits from column phase c of a row of w bits, wrapping at w.
inline uint32_t patternBits(const uint8_t* row, uint32_t shift, uint32_t w, uint32_t c,
                            uint32_t k) {
  if (c + k <= w) return bitsAt(row, shift + c, k);
  if (w >= 8) {
    const uint32_t head = w - c;
    return bitsAt(row, shift + c, head) | (bitsAt(row, shift, k - head) >> head);
  }
  uint32_t v = 0;
  for (uint32_t i = 0; i < k; ++i) {
    const uint32_t b = shift + c;
    v |= ((row[b >> 3] >> (7 - (b & 7))) & 1u) << (7 - i);
    if (++c == w) c = 0;
  }
  return v;
}

// A pattern row of 8..56 bits, top-aligned in 64 bits and followed by its own
// start, so that any 8 bits from a phase inside the row are one shift away.
inline uint64_t rowWindow(const uint8_t* row, uint32_t shift, uint32_t w) {
  uint64_t r;
  std::memcpy(&r, row, sizeof r);
  if constexpr (std::endian::native == std::endian::little) r = __builtin_bswap64(r);
  r = (r << shift) & (~uint64_t{0} << (64 - w));
  return r | (r >> w);
}

inline uint32_t windowBits(uint64_t window, uint32_t c, uint32_t k) {
  return static_cast<uint32_t>((window << c) >> 56) & (0xFF00u >> k);
}

// Writes len pixels of one plane from output byte `pos` on, `bits` pixels of which
// are already in the byte in progress. fetch(c, k) gives k pattern bits from phase
// c; the phase wraps by comparison.
template <typename Fetch>
[[gnu::always_inline]] inline void emitBits(PlaneCursor& p, uint32_t len, uint32_t pos,
                                            uint32_t bits, Fetch fetch) {
  const uint32_t w = p.length;
  uint32_t c = p.phase, a = p.acc, ink = 0;
  uint8_t* o = p.out + pos;
  for (; len >= 8; len -= 8) {
    const uint32_t v = fetch(c, 8);
    c += 8;
    c = c >= w ? c - w : c;
    while (c >= w) c -= w;  // only rows narrower than 8 bits wrap twice
    ink |= v;
    *o++ = static_cast<uint8_t>(a | (v >> bits));
    a = (v << (8 - bits)) & 0xFFu;
  }
  if (len) {
    const uint32_t v = fetch(c, len);
    c += len;
    c = c >= w ? c - w : c;
    while (c >= w) c -= w;  // only rows narrower than 8 bits wrap twice
    ink |= v;
    // The byte in progress goes out even when incomplete: a later store completes
    // it, and the row's last byte is merged from its saved value at the end.
    const uint32_t t = (a << 8) | (v << (8 - bits));
    *o = static_cast<uint8_t>(t >> 8);
    const uint32_t full = (bits + len) >> 3;
    a = ((t << (full * 8)) >> 8) & 0xFFu;
  }
  p.phase = c;
  p.acc = a;
  p.ink |= ink;
}

[[gnu::always_inline]] inline void bitRun(PlaneCursor& p, uint8_t level, uint32_t len, uint32_t pos,
                                          uint32_t bits) {
  const uint8_t* row = (*p.levels)[level] + p.rowOffset;
  const uint32_t shift = p.rowShift, w = p.length;
  if (static_cast<int>(level) <= p.windowLevels) {
    const uint64_t window = rowWindow(row, shift, w);
    emitBits(p, len, pos, bits,
             [window](uint32_t c, uint32_t k) { return windowBits(window, c, k); });
  } else {
    emitBits(p, len, pos, bits,
             [row, shift, w](uint32_t c, uint32_t k) { return patternBits(row, shift, w, c, k); });
  }
}

template <int Planes>
bool allWhite(const PlaneCursor* planes, int run) {
  uint32_t any = 0;
  for (int i = 0; i < Planes; ++i) any |= planes[i].values[run];
  return any == 0;
}

template <int Planes>
void bitRow(PlaneCursor* cursors, const uint16_t* runs, int runCount, uint32_t n) {
  // A local copy that no byte store can alias, so the cursors stay in registers.
  PlaneCursor planes[Planes];
  for (int i = 0; i < Planes; ++i) planes[i] = cursors[i];
  // Pixels the runs cover (they add up to n); the byte holding the last of them
  // keeps its bits beyond the row, so save it before partial bytes are stored.
  uint32_t total = 0;
  for (int r = 0; r < runCount && total < n; ++r)
    total += runs[r] < n - total ? runs[r] : n - total;
  if (total % 8) {
    for (int i = 0; i < Planes; ++i) planes[i].lastByte = planes[i].out[total / 8];
  }
  uint32_t pos = 0, bits = 0, left = total;
  for (int r = 0; r < runCount && left; ++r) {
    uint32_t len = runs[r] < left ? runs[r] : left;
    left -= len;
    if (len > 8 && allWhite<Planes>(planes, r)) {
      // White run: no pattern is consulted, the bytes are filled as a block.
      for (int i = 0; i < Planes; ++i) planes[i].phase = (planes[i].phase + len) % planes[i].length;
      if (bits) {
        for (int i = 0; i < Planes; ++i) {
          planes[i].out[pos] = static_cast<uint8_t>(planes[i].acc);
          planes[i].acc = 0;
        }
        ++pos;
        len -= 8 - bits;
      }
      for (int i = 0; i < Planes; ++i) std::memset(planes[i].out + pos, 0, len / 8);
      pos += len / 8;
      bits = len % 8;
      continue;
    }
    for (int i = 0; i < Planes; ++i) bitRun(planes[i], planes[i].values[r], len, pos, bits);
    pos += (bits + len) / 8;
    bits = (bits + len) % 8;
  }
  if (bits) {
    // Only the high bits of the last byte belong to the row.
    const uint32_t keep = 0xFFu >> bits;
    for (int i = 0; i < Planes; ++i)
      planes[i].out[pos] = static_cast<uint8_t>((planes[i].lastByte & keep) | planes[i].acc);
  }
  for (int i = 0; i < Planes; ++i) cursors[i].ink = planes[i].ink;
}

template <int Planes>
void levelRow(PlaneCursor* cursors, const uint16_t* runs, int runCount, uint32_t n) {
  // A local copy that no byte store can alias, so the cursors stay in registers.
  PlaneCursor planes[Planes];
  for (int i = 0; i < Planes; ++i) planes[i] = cursors[i];
  uint32_t pos = 0, left = n;
  uint32_t low = 0;  // 1 when the byte at pos holds its high nibble and waits for the low one
  for (int r = 0; r < runCount && left; ++r) {
    uint32_t len = runs[r] < left ? runs[r] : left;
    left -= len;
    if (len >= 2 && allWhite<Planes>(planes, r)) {
      for (int i = 0; i < Planes; ++i) planes[i].phase = (planes[i].phase + len) % planes[i].length;
      if (low) {
        // The byte in progress is complete with a white low nibble.
        for (int i = 0; i < Planes; ++i) planes[i].ink |= planes[i].out[pos];
        ++pos;
        --len;
        low = 0;
      }
      for (int i = 0; i < Planes; ++i) std::memset(planes[i].out + pos, 0, len / 2);
      pos += len / 2;
      if (len & 1) {
        // The run's last pixel is the high nibble of the next byte.
        for (int i = 0; i < Planes; ++i) planes[i].out[pos] = 0;
        low = 1;
      }
      continue;
    }
    // All planes advance pixel by pixel together, so the loop branches once per
    // pixel, not once per plane. A high nibble is stored at once with a zero low
    // nibble; a low nibble is ORed into the byte, which completes it.
    const uint8_t* row[Planes];
    uint32_t byte[Planes];
    for (int i = 0; i < Planes; ++i) {
      row[i] = (*planes[i].levels)[planes[i].values[r]] + planes[i].rowOffset;
      byte[i] = planes[i].out[pos];
    }
    for (uint32_t j = 0; j < len; ++j) {
      const uint32_t keepHigh = 0u - low;  // all ones for a low nibble
      for (int i = 0; i < Planes; ++i) {
        PlaneCursor& p = planes[i];
        const uint32_t v = row[i][p.phase];
        p.phase = p.phase + 1 == p.length ? 0 : p.phase + 1;
        const uint32_t b = (((byte[i] | v) & keepHigh) | ((v << 4) & ~keepHigh)) & 0xFFu;
        p.out[pos] = static_cast<uint8_t>(b);
        p.ink |= b;
        byte[i] = b;
      }
      pos += low;
      low ^= 1;
    }
  }
  if (low) {
    for (int i = 0; i < Planes; ++i) planes[i].ink |= planes[i].out[pos];
  }
  for (int i = 0; i < Planes; ++i) cursors[i].ink = planes[i].ink;
}

bool usable(const DitherSet& set, bool fine) {
  return set.height != 0 && set.levels[0] != nullptr && set.width >= (fine ? 8 : 1);
}

}  // namespace

uint8_t halftoneRow(const DitherTables& tables, const ColorParams& cp, const uint8_t* c,
                    const uint8_t* m, const uint8_t* yv, const uint8_t* k, const uint16_t* runs,
                    int runCount, int x, int y, int n, uint8_t* outC, uint8_t* outM, uint8_t* outY,
                    uint8_t* outK) {
  if (n <= 0 || runCount <= 0) return 0;
  const bool fine = cp.fineMode != 0;
  const int planeCount = cp.isColor ? 4 : 1;
  const uint8_t* values[4] = {k, c, m, yv};
  uint8_t* outs[4] = {outK, outC, outM, outY};
  PlaneCursor planes[4];
  for (int i = 0; i < planeCount; ++i) {
    const DitherSet& set = tables.planes[i];
    // Tables without this plane's patterns cannot print the row.
    if (!usable(set, fine)) return 0;
    PlaneCursor& p = planes[i];
    p.levels = &set.levels;
    p.values = values[i];
    p.out = outs[i];
    const uint32_t rowPhase = positiveMod(y, set.height);
    if (fine) {
      p.length = set.width / 8u;
      p.rowOffset = rowPhase * p.length;
    } else {
      const uint64_t firstBit = uint64_t{rowPhase} * set.width;
      p.length = set.width;
      p.rowOffset = static_cast<uint32_t>(firstBit >> 3);
      p.rowShift = static_cast<uint32_t>(firstBit & 7);
      // The window reads 8 bytes from the row's start; only the last rows of the
      // last levels lack them.
      if (set.width >= 8 && set.width <= 56) {
        const uint64_t tail = set.bytesPerLevel - p.rowOffset;  // bytes to the level's end
        const uint64_t missing = tail >= 8 ? 0 : 8 - tail;
        const uint64_t short_levels = (missing + set.bytesPerLevel - 1) / set.bytesPerLevel;
        p.windowLevels = 255 - static_cast<int>(short_levels);
      }
    }
    p.phase = positiveMod(x, p.length);
  }
  const uint32_t pixels = static_cast<uint32_t>(n);
  if (fine) {
    if (planeCount == 4) {
      levelRow<4>(planes, runs, runCount, pixels);
    } else {
      levelRow<1>(planes, runs, runCount, pixels);
    }
  } else {
    if (planeCount == 4) {
      bitRow<4>(planes, runs, runCount, pixels);
    } else {
      bitRow<1>(planes, runs, runCount, pixels);
    }
  }
  uint8_t flags = 0;
  for (int i = 0; i < planeCount; ++i) {
    if (planes[i].ink) flags |= static_cast<uint8_t>(1u << i);
  }
  return flags;
}

}  // namespace qv
