#include "halftone/halftone_row.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "halftone/halftone_kernels.h"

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
  uint32_t ink = 0;
  int windowLevels = -1;  // 1 bit: levels up to this one can be read as a 64-bit window
};

// Runs in a row from which the windows of all levels are made up front.
constexpr int kTableRuns = 1024;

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

template <int Planes>
bool allWhite(const PlaneCursor* planes, int run) {
  uint32_t any = 0;
  for (int i = 0; i < Planes; ++i) any |= planes[i].values[run];
  return any == 0;
}

// The top 32 bits of an accumulator as four row bytes, first pixel first.
inline void storeWord(uint8_t* o, uint64_t acc) {
  uint32_t v = static_cast<uint32_t>(acc >> 32);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  std::memcpy(o, &v, sizeof v);
}

// After a white run of bits pending bits: stores the word in progress once it is
// complete, the whole white words as a block, and returns the bits left pending.
template <int Planes>
uint32_t skipWhite(const PlaneCursor* planes, uint64_t* acc, uint32_t& pos, uint32_t bits) {
  if (bits < 32) return bits;
  for (int i = 0; i < Planes; ++i) {
    storeWord(planes[i].out + pos, acc[i]);
    acc[i] = 0;
  }
  pos += 4;
  bits -= 32;
  const uint32_t zeros = bits / 32 * 4;
  for (int i = 0; i < Planes; ++i) std::memset(planes[i].out + pos, 0, zeros);
  pos += zeros;
  return bits % 32;
}

// kTable: every plane's window of every level is in windows[plane][level].
template <int Planes, bool kTable>
void bitRow(PlaneCursor* cursors, const uint16_t* runs, int runCount, uint32_t n,
            const uint64_t (*windows)[256]) {
  // A local copy that no byte store can alias, so the cursors stay in registers.
  PlaneCursor planes[Planes];
  for (int i = 0; i < Planes; ++i) planes[i] = cursors[i];
  // Every plane gathers its pixels top-aligned in a 64-bit word and stores them 32
  // at a time, so a short run costs a few shifts per plane and no byte stores. All
  // planes hold the same number of pending bits; only complete bytes are stored,
  // so the last byte of the row is merged once at the end.
  uint64_t acc[Planes] = {};
  uint64_t ink[Planes] = {};
  uint32_t fill = 0;  // pending bits, below 32 between pieces
  uint32_t pos = 0;   // next byte to store
  uint32_t left = n;
  for (int r = 0; r < runCount && left; ++r) {
    uint32_t len = runs[r] < left ? runs[r] : left;
    left -= len;
    if (len > 8 && allWhite<Planes>(planes, r)) {
      // White run: no pattern is consulted, the bytes are filled as a block; the
      // pending bits beyond `fill` are already 0.
      for (int i = 0; i < Planes; ++i) planes[i].phase = (planes[i].phase + len) % planes[i].length;
      uint32_t bits = fill + len;
      fill = skipWhite<Planes>(planes, acc, pos, bits);
      continue;
    }
    uint64_t window[Planes];
    const uint8_t* row[Planes];
    bool windowed[Planes];
#pragma GCC unroll 4
    for (int i = 0; i < Planes; ++i) {
      const PlaneCursor& p = planes[i];
      const uint8_t level = p.values[r];
      if constexpr (kTable) {
        row[i] = nullptr;
        windowed[i] = true;
        window[i] = windows[i][level];
      } else {
        row[i] = (*p.levels)[level] + p.rowOffset;
        windowed[i] = static_cast<int>(level) <= p.windowLevels;
        window[i] = windowed[i] ? rowWindow(row[i], p.rowShift, p.length) : 0;
      }
    }
    // Pieces of at most 8 pixels: from any phase inside the row a window holds 8
    // more bits, and one comparison wraps the phase of a row of 8 bits or more.
    while (len) {
      const uint32_t k = len < 8 ? len : 8;
      const uint64_t top = ~uint64_t{0} << (64 - k);
#pragma GCC unroll 4
      for (int i = 0; i < Planes; ++i) {
        PlaneCursor& p = planes[i];
        const uint32_t w = p.length;
        uint32_t c = p.phase;
        uint64_t v;
        if (kTable || windowed[i]) {
          v = (window[i] << c) & top;
          c += k;
          c = c >= w ? c - w : c;
        } else {
          v = uint64_t{patternBits(row[i], p.rowShift, w, c, k)} << 56;
          c += k;
          while (c >= w) c -= w;  // only rows narrower than 8 bits wrap twice
        }
        p.phase = c;
        ink[i] |= v;
        acc[i] |= v >> fill;
      }
      fill += k;
      len -= k;
      if (fill >= 32) {
#pragma GCC unroll 4
        for (int i = 0; i < Planes; ++i) {
          storeWord(planes[i].out + pos, acc[i]);
          acc[i] <<= 32;
        }
        pos += 4;
        fill -= 32;
      }
    }
  }
  // The complete bytes left, then the byte in progress, of which only the high
  // bits belong to the row.
  for (int i = 0; i < Planes; ++i) {
    uint8_t* o = planes[i].out + pos;
    uint64_t a = acc[i];
    for (uint32_t b = 0; b < fill / 8; ++b, a <<= 8) o[b] = static_cast<uint8_t>(a >> 56);
    if (fill % 8) {
      const uint32_t keep = 0xFFu >> (fill % 8);
      o[fill / 8] = static_cast<uint8_t>((o[fill / 8] & keep) | (a >> 56));
    }
    cursors[i].ink = ink[i] != 0;
  }
}

template <int Planes>
void levelRow(PlaneCursor* cursors, const uint16_t* runs, int runCount, uint32_t n) {
  // A local copy that no byte store can alias, so the cursors stay in registers.
  PlaneCursor planes[Planes];
  for (int i = 0; i < Planes; ++i) planes[i] = cursors[i];
  // As at the normal resolution, every plane gathers its pixels (four bits each,
  // the first in the high nibble) top-aligned in a 64-bit word and stores them
  // eight at a time; a trailing high nibble goes out with a zero low nibble.
  uint64_t acc[Planes] = {};
  uint32_t ink[Planes] = {};
  uint32_t fill = 0;  // pending bits, a multiple of 4, below 32 between pixels
  uint32_t pos = 0;   // next byte to store
  uint32_t left = n;
  for (int r = 0; r < runCount && left; ++r) {
    uint32_t len = runs[r] < left ? runs[r] : left;
    left -= len;
    if (len >= 2 && allWhite<Planes>(planes, r)) {
      // White run: its pixels are 0 nibbles, the complete bytes stored as a block.
      for (int i = 0; i < Planes; ++i) planes[i].phase = (planes[i].phase + len) % planes[i].length;
      uint32_t bits = fill + 4 * len;
      fill = skipWhite<Planes>(planes, acc, pos, bits);
      continue;
    }
    const uint8_t* row[Planes];
    for (int i = 0; i < Planes; ++i) {
      row[i] = (*planes[i].levels)[planes[i].values[r]] + planes[i].rowOffset;
    }
    for (; len; --len) {
      for (int i = 0; i < Planes; ++i) {
        PlaneCursor& p = planes[i];
        const uint32_t v = row[i][p.phase];
        p.phase = p.phase + 1 == p.length ? 0 : p.phase + 1;
        ink[i] |= v;
        acc[i] |= uint64_t{v} << (60 - fill);
      }
      fill += 4;
      if (fill == 32) {
        for (int i = 0; i < Planes; ++i) {
          storeWord(planes[i].out + pos, acc[i]);
          acc[i] = 0;
        }
        pos += 4;
        fill = 0;
      }
    }
  }
  // The bytes left, the last perhaps with only its high nibble.
  for (int i = 0; i < Planes; ++i) {
    uint8_t* o = planes[i].out + pos;
    uint64_t a = acc[i];
    for (uint32_t b = 0; b < (fill + 4) / 8; ++b, a <<= 8) o[b] = static_cast<uint8_t>(a >> 56);
    cursors[i].ink = ink[i];
  }
}

bool usable(const DitherSet& set, bool fine) {
  return set.height != 0 && set.levels[0] != nullptr && set.width >= (fine ? 8 : 1);
}

}  // namespace

bool dotsPerPixel(const DitherTables& tables, const ColorParams& cp) {
  // Threshold lines exist only for nested sets whose level 0 is empty.
  const bool fine = cp.fineMode != 0;
  const int planeCount = cp.isColor ? 4 : 1;
  for (int i = 0; i < planeCount; ++i) {
    const auto plane = static_cast<std::size_t>(i);
    if (fine ? !tables.emptyLevel0[plane] : !tables.thresholds[plane].usable()) return false;
  }
  return true;
}

uint8_t halftoneRow(const DitherTables& tables, const ColorParams& cp, const RunRow& row, int x,
                    int y, int n, const PlaneRows& out) {
  const uint16_t* runs = row.runs;
  const int runCount = row.runCount;
  if (n <= 0 || runCount <= 0) return 0;
  const bool fine = cp.fineMode != 0;
  const int planeCount = cp.isColor ? 4 : 1;
  const uint8_t* values[4] = {row.k, row.c, row.m, row.y};
  uint8_t* outs[4] = {out.k, out.c, out.m, out.y};
  PlaneCursor planes[4];
  // The per-pixel kernels take the row where every plane allows them.
  KernelPlane kernel[4];
  bool perPixel = true;
  for (int i = 0; i < planeCount; ++i) {
    const auto plane = static_cast<std::size_t>(i);
    const DitherSet& set = tables.planes[plane];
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

    KernelPlane& k = kernel[i];
    k.values = p.values;
    k.out = p.out;
    k.phase = p.phase;
    k.patternRow = rowPhase;
    k.length = p.length;
    if (fine) {
      perPixel = perPixel && tables.emptyLevel0[plane];
      k.exposures = set.levels[0] + p.rowOffset;
      k.bytesPerLevel = set.bytesPerLevel;
      k.steps = &tables.steps[plane];
    } else {
      perPixel = perPixel && tables.thresholds[plane].usable();
      k.thresholds = &tables.thresholds[plane];
    }
  }
  const uint32_t pixels = static_cast<uint32_t>(n);
  if (perPixel && (fine ? exposureStepRow(kernel, planeCount, runs, runCount, pixels) ||
                              exposureRow(kernel, planeCount, runs, runCount, pixels)
                        : thresholdRow(kernel, planeCount, runs, runCount, pixels))) {
    for (int i = 0; i < planeCount; ++i) planes[i].ink = kernel[i].ink;
  } else if (fine) {
    if (planeCount == 4) {
      levelRow<4>(planes, runs, runCount, pixels);
    } else {
      levelRow<1>(planes, runs, runCount, pixels);
    }
  } else {
    // A row of many runs fetches every window many times over: then the windows
    // of all levels are made once, which takes the level's last bytes one by one
    // where a pattern row ends too near the end of its set for an 8-byte read.
    bool table = runCount >= kTableRuns;
    for (int i = 0; i < planeCount; ++i) table = table && planes[i].windowLevels >= 0;
    if (table) {
      uint64_t windows[4][256];
      for (int i = 0; i < planeCount; ++i) {
        const PlaneCursor& p = planes[i];
        const uint32_t bytes = (p.rowShift + p.length + 7) / 8;
        for (int level = 0; level < 256; ++level) {
          const uint8_t* row = (*p.levels)[level] + p.rowOffset;
          if (level <= p.windowLevels) {
            windows[i][level] = rowWindow(row, p.rowShift, p.length);
          } else {
            uint8_t head[8] = {};
            std::memcpy(head, row, bytes);
            windows[i][level] = rowWindow(head, p.rowShift, p.length);
          }
        }
      }
      if (planeCount == 4) {
        bitRow<4, true>(planes, runs, runCount, pixels, windows);
      } else {
        bitRow<1, true>(planes, runs, runCount, pixels, windows);
      }
    } else if (planeCount == 4) {
      bitRow<4, false>(planes, runs, runCount, pixels, nullptr);
    } else {
      bitRow<1, false>(planes, runs, runCount, pixels, nullptr);
    }
  }
  uint8_t flags = 0;
  for (int i = 0; i < planeCount; ++i) {
    if (planes[i].ink) flags |= static_cast<uint8_t>(1u << i);
  }
  return flags;
}

}  // namespace qv
