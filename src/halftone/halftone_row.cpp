#include "halftone/halftone_row.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "byte_scan.h"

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
  int windowLevels = -1;    // 1 bit: levels up to this one can be read as a 64-bit window
  uint32_t patternRow = 0;  // the row's pattern row
  const ThresholdLines* thresholds = nullptr;  // 1 bit, nested patterns
  uint32_t bytesPerLevel = 0;
  bool emptyLevel0 = false;  // 4 bits: level 0 exposes nothing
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

// The widest row the threshold path lays out: the widest 1-bit plane row.
constexpr uint32_t kThresholdRowPixels = 23040;

constexpr std::array<uint8_t, 256> kReversedBits = [] {
  std::array<uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v) {
    for (int b = 0; b < 8; ++b) t[v] |= static_cast<uint8_t>(((v >> b) & 1) << (7 - b));
  }
  return t;
}();

// Dots of eight pixels whose levels are above their thresholds, the first pixel
// in the high bit.
inline uint32_t dotByte(const uint8_t* level, const uint8_t* threshold, uint32_t pixels) {
  uint32_t b = 0;
  for (uint32_t j = 0; j < pixels; ++j) b |= uint32_t{level[j] > threshold[j]} << (7 - j);
  return b;
}

// One level per pixel for each plane that has ink in the row (`inked`), at
// level[i]: the run values themselves where every run is one pixel (a row
// converted pixel by pixel), else the runs spread into `levels`, four bytes
// going down whatever a run's length, the next run writing over what lies past
// it. False when the runs do not cover the row exactly, or it is wider than the
// levels hold.
template <int Planes>
bool spreadLevels(const PlaneCursor* planes, const uint16_t* runs, int runCount, uint32_t n,
                  uint8_t (*levels)[kThresholdRowPixels + 16], const uint8_t** level,
                  bool* inked) {
  if (n > kThresholdRowPixels) return false;
  // A plane without ink in the row (the colour planes of black text) is white
  // throughout: it is not laid out at all.
  const auto count = static_cast<std::size_t>(runCount);
  for (int i = 0; i < Planes; ++i) inked[i] = findNotByte(planes[i].values, 0, count, 0) != count;
  if (count == n) {
    uint32_t notOne = 0;
    for (std::size_t r = 0; r < count; ++r) notOne |= runs[r] ^ 1u;
    if (notOne == 0) {
      for (int i = 0; i < Planes; ++i) level[i] = planes[i].values;
      return true;
    }
  }
  for (int i = 0; i < Planes; ++i) level[i] = levels[i];
  uint32_t x = 0;
  int r = 0;
  auto spreadRun = [&] {
    const uint32_t len = runs[r];
    if (len > n - x) return false;
    for (int i = 0; i < Planes; ++i) {
      if (!inked[i]) continue;
      const uint8_t v = planes[i].values[r];
      uint8_t* l = levels[i] + x;
      const uint32_t four = v * 0x01010101u;
      std::memcpy(l, &four, 4);
      if (len > 4) std::memset(l, v, len);
    }
    x += len;
    ++r;
    return true;
  };
  while (r < runCount) {
#ifdef __SSE2__
    // A photo's runs are mostly single pixels: up to eight of them in a row
    // are their values as they stand, copied eight at once (what lies past
    // them, the next runs write over).
    if (runCount - r >= 8 && n - x >= 8) {
      const __m128i lengths = _mm_loadu_si128(reinterpret_cast<const __m128i*>(runs + r));
      const auto single = static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi16(lengths, _mm_set1_epi16(1))));
      const int singles = std::countr_one(single) / 2;
      if (singles > 0) {
        for (int i = 0; i < Planes; ++i) {
          if (inked[i]) std::memcpy(levels[i] + x, planes[i].values + r, 8);
        }
        x += static_cast<uint32_t>(singles);
        r += singles;
        continue;
      }
    }
#endif
    if (!spreadRun()) return false;
  }
  return x == n;
}

// The 1-bit row where every plane has threshold lines: each plane's dots are its
// levels against its thresholds, sixteen pixels at a time. False, with nothing
// written, when the runs do not cover the row exactly.
template <int Planes>
bool thresholdRow(PlaneCursor* planes, const ThresholdLines* const* lines, const uint32_t* rows,
                  const uint16_t* runs, int runCount, uint32_t n) {
  alignas(16) uint8_t levels[Planes][kThresholdRowPixels + 16];
  const uint8_t* levelOf[Planes];
  bool inked[Planes];
  if (!spreadLevels<Planes>(planes, runs, runCount, n, levels, levelOf, inked)) return false;
  for (int i = 0; i < Planes; ++i) {
    PlaneCursor& p = planes[i];
    uint8_t* out = p.out;
    if (!inked[i]) {
      std::memset(out, 0, n / 8);
      if (n % 8) out[n / 8] &= static_cast<uint8_t>(0xFFu >> (n % 8));
      p.ink = 0;
      continue;
    }
    const uint8_t* level = levelOf[i];
    const uint8_t* threshold = lines[i]->line(rows[i], p.phase);
    uint32_t ink = 0;
    uint32_t at = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; at + 16 <= n; at += 16) {
      const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(level + at));
      const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(threshold + at));
      // A level above its threshold leaves a non-zero saturated difference.
      const __m128i none = _mm_cmpeq_epi8(_mm_subs_epu8(l, t), zero);
      const uint32_t dots = ~static_cast<uint32_t>(_mm_movemask_epi8(none)) & 0xFFFF;
      out[at / 8] = kReversedBits[dots & 0xFF];
      out[at / 8 + 1] = kReversedBits[dots >> 8];
      ink |= dots;
    }
#endif
    for (; at + 8 <= n; at += 8) {
      const uint32_t b = dotByte(level + at, threshold + at, 8);
      out[at / 8] = static_cast<uint8_t>(b);
      ink |= b;
    }
    if (at < n) {
      // The byte in progress: only its high bits belong to the row.
      const uint32_t bits = n - at;
      const uint32_t b = dotByte(level + at, threshold + at, bits);
      const uint32_t keep = 0xFFu >> bits;
      out[at / 8] = static_cast<uint8_t>((out[at / 8] & keep) | b);
      ink |= b;
    }
    p.ink = ink;
  }
  return true;
}

// The 4-bit row where every plane's level 0 is empty (so that a white run looked
// up gives what the white skip gives): each pixel's exposure is read from its
// level's pattern row at its column, two pixels to the byte. False, with
// nothing written, when the runs do not cover the row exactly.
template <int Planes>
bool exposureRow(PlaneCursor* planes, const uint16_t* runs, int runCount, uint32_t n) {
  alignas(16) uint8_t levels[Planes][kThresholdRowPixels + 16];
  const uint8_t* levelOf[Planes];
  bool inked[Planes];
  if (!spreadLevels<Planes>(planes, runs, runCount, n, levels, levelOf, inked)) return false;
  for (int i = 0; i < Planes; ++i) {
    PlaneCursor& p = planes[i];
    uint8_t* out = p.out;
    const uint32_t bytes = (n + 1) / 2;
    if (!inked[i]) {
      std::memset(out, 0, bytes);
      p.phase = static_cast<uint32_t>((p.phase + n) % p.length);
      p.ink = 0;
      continue;
    }
    const uint8_t* level = levelOf[i];
    const uint8_t* pattern = (*p.levels)[0] + p.rowOffset;
    const std::size_t perLevel = p.bytesPerLevel;
    const uint32_t w = p.length;
    uint32_t phase = p.phase;
    uint32_t ink = 0;
    for (uint32_t x = 0; x + 1 < n; x += 2) {
      const uint32_t hi = pattern[level[x] * perLevel + phase];
      phase = phase + 1 == w ? 0 : phase + 1;
      const uint32_t lo = pattern[level[x + 1] * perLevel + phase];
      phase = phase + 1 == w ? 0 : phase + 1;
      const uint32_t b = hi << 4 | lo;
      out[x / 2] = static_cast<uint8_t>(b);
      ink |= b;
    }
    if (n % 2) {
      // A last pixel alone: the high nibble, the low one 0.
      const uint32_t hi = pattern[level[n - 1] * perLevel + phase];
      phase = phase + 1 == w ? 0 : phase + 1;
      out[n / 2] = static_cast<uint8_t>(hi << 4);
      ink |= hi;
    }
    p.phase = phase;
    p.ink = ink;
  }
  return true;
}

// The threshold path, where every plane has its lines: true when it made the row.
bool thresholdsFor(PlaneCursor* planes, int planeCount, const uint16_t* runs, int runCount,
                   uint32_t n) {
  const ThresholdLines* lines[4];
  uint32_t rows[4];
  for (int i = 0; i < planeCount; ++i) {
    if (!planes[i].thresholds) return false;
    lines[i] = planes[i].thresholds;
    rows[i] = planes[i].patternRow;
  }
  return planeCount == 4 ? thresholdRow<4>(planes, lines, rows, runs, runCount, n)
                         : thresholdRow<1>(planes, lines, rows, runs, runCount, n);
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
  for (int i = 0; i < planeCount; ++i) {
    const DitherSet& set = tables.planes[i];
    // Tables without this plane's patterns cannot print the row.
    if (!usable(set, fine)) return 0;
    PlaneCursor& p = planes[i];
    p.levels = &set.levels;
    p.values = values[i];
    p.out = outs[i];
    const uint32_t rowPhase = positiveMod(y, set.height);
    p.patternRow = rowPhase;
    const ThresholdLines& lines = tables.thresholds[static_cast<std::size_t>(i)];
    p.thresholds = !fine && lines.usable() ? &lines : nullptr;
    p.bytesPerLevel = set.bytesPerLevel;
    p.emptyLevel0 = fine && tables.emptyLevel0[static_cast<std::size_t>(i)];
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
    const bool lookUp = std::all_of(planes, planes + planeCount,
                                    [](const PlaneCursor& p) { return p.emptyLevel0; });
    if (planeCount == 4) {
      if (!lookUp || !exposureRow<4>(planes, runs, runCount, pixels))
        levelRow<4>(planes, runs, runCount, pixels);
    } else {
      if (!lookUp || !exposureRow<1>(planes, runs, runCount, pixels))
        levelRow<1>(planes, runs, runCount, pixels);
    }
  } else if (thresholdsFor(planes, planeCount, runs, runCount, pixels)) {
    // Every plane's dots came from its thresholds.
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
