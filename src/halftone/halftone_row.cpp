#include "halftone/halftone_row.h"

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

inline void advance(uint32_t& phase, uint32_t by, uint32_t length) {
  phase += by;
  while (phase >= length) phase -= length;
}

// Writes len pixels of one plane from output byte `pos` on, `bits` pixels of which
// are already in the byte in progress.
inline void bitRun(PlaneCursor& p, uint8_t level, uint32_t len, uint32_t pos, uint32_t bits) {
  const uint8_t* row = (*p.levels)[level] + p.rowOffset;
  const uint32_t shift = p.rowShift, w = p.length;
  uint32_t c = p.phase, a = p.acc, ink = 0;
  uint8_t* o = p.out + pos;
  while (len >= 8) {
    const uint32_t v = patternBits(row, shift, w, c, 8);
    advance(c, 8, w);
    ink |= v;
    *o++ = static_cast<uint8_t>(a | (v >> bits));
    a = (v << (8 - bits)) & 0xFFu;
    len -= 8;
  }
  if (len) {
    const uint32_t v = patternBits(row, shift, w, c, len);
    advance(c, len, w);
    ink |= v;
    if (bits + len >= 8) {
      *o = static_cast<uint8_t>(a | (v >> bits));
      a = (v << (8 - bits)) & 0xFFu;
    } else {
      a |= v >> bits;
    }
  }
  p.phase = c;
  p.acc = a;
  p.ink |= ink;
}

template <int Planes>
bool allWhite(const PlaneCursor* planes, int run) {
  uint32_t any = 0;
  for (int i = 0; i < Planes; ++i) any |= planes[i].values[run];
  return any == 0;
}

template <int Planes>
void bitRow(PlaneCursor* planes, const uint16_t* runs, int runCount, uint32_t n) {
  uint32_t pos = 0, bits = 0, left = n;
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
    // The last byte keeps its bits beyond the row's end.
    const uint32_t keep = 0xFFu >> bits;
    for (int i = 0; i < Planes; ++i)
      planes[i].out[pos] = static_cast<uint8_t>((planes[i].out[pos] & keep) | planes[i].acc);
  }
}

// Writes len pixels of one plane at the fine resolution from output byte `pos`
// on; high is true when the next pixel takes the byte's high nibble.
inline void levelRun(PlaneCursor& p, uint8_t level, uint32_t len, uint32_t pos, bool high) {
  const uint8_t* row = (*p.levels)[level] + p.rowOffset;
  const uint32_t w = p.length;
  uint32_t c = p.phase, ink = 0;
  uint8_t* o = p.out + pos;
  if (!high && len) {
    const uint8_t b = static_cast<uint8_t>(*o | row[c]);
    if (++c == w) c = 0;
    *o++ = b;
    ink |= b;
    --len;
  }
  for (; len >= 2; len -= 2) {
    const uint32_t hi = row[c];
    if (++c == w) c = 0;
    const uint32_t lo = row[c];
    if (++c == w) c = 0;
    const uint8_t b = static_cast<uint8_t>((hi << 4) | lo);
    *o++ = b;
    ink |= b;
  }
  if (len) {
    // A lone high nibble: the byte's ink is what it holds now, since completing it
    // only adds bits.
    const uint8_t b = static_cast<uint8_t>(row[c] << 4);
    if (++c == w) c = 0;
    *o = b;
    ink |= b;
  }
  p.phase = c;
  p.ink |= ink;
}

template <int Planes>
void levelRow(PlaneCursor* planes, const uint16_t* runs, int runCount, uint32_t n) {
  uint32_t pos = 0, left = n;
  bool high = true;
  for (int r = 0; r < runCount && left; ++r) {
    uint32_t len = runs[r] < left ? runs[r] : left;
    left -= len;
    if (len >= 2 && allWhite<Planes>(planes, r)) {
      for (int i = 0; i < Planes; ++i) planes[i].phase = (planes[i].phase + len) % planes[i].length;
      if (!high) {
        // The byte in progress is complete with a white low nibble.
        for (int i = 0; i < Planes; ++i) planes[i].ink |= planes[i].out[pos];
        ++pos;
        --len;
        high = true;
      }
      for (int i = 0; i < Planes; ++i) std::memset(planes[i].out + pos, 0, len / 2);
      pos += len / 2;
      if (len & 1) {
        // The run's last pixel is the high nibble of the next byte.
        for (int i = 0; i < Planes; ++i) planes[i].out[pos] = 0;
        high = false;
      }
      continue;
    }
    for (int i = 0; i < Planes; ++i) levelRun(planes[i], planes[i].values[r], len, pos, high);
    const uint32_t end = pos * 2 + (high ? 0 : 1) + len;
    pos = end / 2;
    high = (end & 1) == 0;
  }
  if (!high) {
    for (int i = 0; i < Planes; ++i) planes[i].ink |= planes[i].out[pos];
  }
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
