#include "halftone/halftone_kernels.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "byte_scan.h"

namespace qv {
namespace {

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
bool spreadLevels(const KernelPlane* planes, const uint16_t* runs, int runCount, uint32_t n,
                  uint8_t (*levels)[kKernelRowPixels + 16], const uint8_t** level, bool* inked) {
  if (n > kKernelRowPixels) return false;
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
      const auto single =
          static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(lengths, _mm_set1_epi16(1))));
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

// Sixteen pixels at a time where SSE2 is there.
template <int Planes>
bool thresholdPlanes(KernelPlane* planes, const uint16_t* runs, int runCount, uint32_t n) {
  alignas(16) uint8_t levels[Planes][kKernelRowPixels + 16];
  const uint8_t* levelOf[Planes];
  bool inked[Planes];
  if (!spreadLevels<Planes>(planes, runs, runCount, n, levels, levelOf, inked)) return false;
  for (int i = 0; i < Planes; ++i) {
    KernelPlane& p = planes[i];
    uint8_t* out = p.out;
    if (!inked[i]) {
      std::memset(out, 0, n / 8);
      if (n % 8) out[n / 8] &= static_cast<uint8_t>(0xFFu >> (n % 8));
      p.ink = 0;
      continue;
    }
    const uint8_t* level = levelOf[i];
    const uint8_t* threshold = p.thresholds->line(p.patternRow, p.phase);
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

template <int Planes>
bool exposurePlanes(KernelPlane* planes, const uint16_t* runs, int runCount, uint32_t n) {
  alignas(16) uint8_t levels[Planes][kKernelRowPixels + 16];
  const uint8_t* levelOf[Planes];
  bool inked[Planes];
  if (!spreadLevels<Planes>(planes, runs, runCount, n, levels, levelOf, inked)) return false;
  for (int i = 0; i < Planes; ++i) {
    KernelPlane& p = planes[i];
    uint8_t* out = p.out;
    const uint32_t bytes = (n + 1) / 2;
    if (!inked[i]) {
      std::memset(out, 0, bytes);
      p.phase = static_cast<uint32_t>((p.phase + n) % p.length);
      p.ink = 0;
      continue;
    }
    const uint8_t* level = levelOf[i];
    const uint8_t* pattern = p.exposures;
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

#if defined(__x86_64__) || defined(__i386__)

bool avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// Thirty-two pixels' exposures at `at` from their levels: every step whose
// threshold a level exceeds adds its weight. The thresholds are read from the
// pixels' phase on, which the lines hold for a whole vector past any phase.
// kSteps: the plane's step count where it is known to be that, 0 where not.
template <uint32_t kSteps>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i exposures32(const uint8_t* level,
                                                                       const ExposureSteps& steps,
                                                                       uint32_t row,
                                                                       uint32_t phase) {
  const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i l =
      _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(level)), bias);
  __m256i e = _mm256_setzero_si256();
  const uint32_t count = kSteps ? kSteps : steps.count;
  for (uint32_t s = 0; s < count; ++s) {
    const __m256i t =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(steps.line(row, s) + phase));
    const __m256i above = _mm256_cmpgt_epi8(l, t);
    e = _mm256_add_epi8(
        e, _mm256_and_si256(above, _mm256_set1_epi8(static_cast<char>(steps.weights[s]))));
  }
  return e;
}

// Thirty-two exposures, two to a byte, the first pixel in the high nibble.
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i nibbles32(__m256i e) {
  const __m256i pairs = _mm256_maddubs_epi16(e, _mm256_set1_epi16(0x0110));  // 16 * hi + lo
  const __m256i bytes = _mm256_packus_epi16(pairs, pairs);
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0b1000));
}

// One plane's row from its levels.
template <uint32_t kSteps>
[[gnu::target("avx2")]] void exposureStepPlane(KernelPlane& p, const uint8_t* level, uint32_t n) {
  uint8_t* out = p.out;
  const uint32_t bytes = (n + 1) / 2;
  const ExposureSteps& steps = *p.steps;
  const uint32_t w = steps.pixels;
  const uint32_t advance = 32 % w;
  uint32_t phase = p.phase;
  __m256i ink = _mm256_setzero_si256();
  uint32_t x = 0;
  for (; x + 32 <= n; x += 32) {
    const __m256i e = exposures32<kSteps>(level + x, steps, p.patternRow, phase);
    ink = _mm256_or_si256(ink, e);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x / 2), nibbles32(e));
    phase += advance;
    phase = phase >= w ? phase - w : phase;
  }
  if (x < n) {
    // The last pixels from a copy padded with level 0, which exposes
    // nothing: an odd last pixel's low nibble stays 0.
    alignas(32) uint8_t tail[32] = {};
    std::memcpy(tail, level + x, n - x);
    const __m256i e = exposures32<kSteps>(tail, steps, p.patternRow, phase);
    ink = _mm256_or_si256(ink, e);
    alignas(16) uint8_t packed[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(packed), nibbles32(e));
    std::memcpy(out + x / 2, packed, bytes - x / 2);
  }
  p.ink = _mm256_testz_si256(ink, ink) ? 0 : 1;
}

template <int Planes>
[[gnu::target("avx2")]] bool exposureStepPlanes(KernelPlane* planes, const uint16_t* runs,
                                                int runCount, uint32_t n) {
  alignas(32) uint8_t levels[Planes][kKernelRowPixels + 16];
  const uint8_t* levelOf[Planes];
  bool inked[Planes];
  if (!spreadLevels<Planes>(planes, runs, runCount, n, levels, levelOf, inked)) return false;
  for (int i = 0; i < Planes; ++i) {
    KernelPlane& p = planes[i];
    if (!inked[i]) {
      std::memset(p.out, 0, (n + 1) / 2);
      p.ink = 0;
    } else if (p.steps->count == 8) {  // the built-in sets: unrolled
      exposureStepPlane<8>(p, levelOf[i], n);
    } else {
      exposureStepPlane<0>(p, levelOf[i], n);
    }
  }
  return true;
}

#endif

}  // namespace

bool thresholdRow(KernelPlane* planes, int planeCount, const uint16_t* runs, int runCount,
                  uint32_t n) {
  return planeCount == 4 ? thresholdPlanes<4>(planes, runs, runCount, n)
                         : thresholdPlanes<1>(planes, runs, runCount, n);
}

bool exposureRow(KernelPlane* planes, int planeCount, const uint16_t* runs, int runCount,
                 uint32_t n) {
  return planeCount == 4 ? exposurePlanes<4>(planes, runs, runCount, n)
                         : exposurePlanes<1>(planes, runs, runCount, n);
}

bool exposureStepRow(KernelPlane* planes, int planeCount, const uint16_t* runs, int runCount,
                     uint32_t n) {
#if defined(__x86_64__) || defined(__i386__)
  if (!avx2()) return false;
  for (int i = 0; i < planeCount; ++i) {
    if (!planes[i].steps || !planes[i].steps->usable()) return false;
  }
  return planeCount == 4 ? exposureStepPlanes<4>(planes, runs, runCount, n)
                         : exposureStepPlanes<1>(planes, runs, runCount, n);
#else
  (void)planes, (void)planeCount, (void)runs, (void)runCount, (void)n;
  return false;
#endif
}

}  // namespace qv
