#include "color/convert_batch.h"

#include <cstring>

#include "color/interpolate.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QV_HAVE_AVX2_KERNEL 1
#endif

namespace qv {
namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

[[gnu::always_inline]] inline uint32_t convertOne(const uint8_t* grid, uint32_t blackPoint,
                                                  uint32_t rgb) {
  if (rgb == kWhite) return 0;
  if (rgb == 0) return blackPoint;
  return interpolation::interpolateWord(grid, rgb & 0xFF, (rgb >> 8) & 0xFF, rgb >> 16);
}

#ifdef QV_HAVE_AVX2_KERNEL

// W(delta) = (delta * 256 + 9) / 18 for delta 0..16, the division by an exact
// multiply and shift: 58255 / 2^20 exceeds 1/18 by less than the smallest step
// to the next integer for every numerator up to 4105.
[[gnu::target("avx2")]] inline __m256i stepWeights(__m256i delta) {
  const __m256i n = _mm256_add_epi32(_mm256_slli_epi32(delta, 8), _mm256_set1_epi32(9));
  return _mm256_srli_epi32(_mm256_mullo_epi32(n, _mm256_set1_epi32(58255)), 20);
}

// Four pixels' 32-bit words, from the half of `words` that holds them, one to
// a 64-bit lane.
[[gnu::target("avx2")]] inline __m256i pixelWords(__m256i words, int half) {
  return _mm256_cvtepu32_epi64(half ? _mm256_extracti128_si256(words, 1)
                                    : _mm256_castsi256_si128(words));
}

// Byte kByte of each pixel's word (kWide: bytes kByte and kByte + 1 as one
// 16-bit value) in every 16-bit lane of the pixel's 64-bit lane.
template <int kByte, bool kWide = false>
[[gnu::target("avx2")]] inline __m256i toLanes(__m256i pixelWords) {
  constexpr char a = kByte, b = kWide ? kByte + 1 : -1, c = kByte + 8, e = kWide ? kByte + 9 : -1;
  return _mm256_shuffle_epi8(
      pixelWords, _mm256_setr_epi8(a, b, a, b, a, b, a, b, c, e, c, e, c, e, c, e, a, b, a, b, a, b,
                                   a, b, c, e, c, e, c, e, c, e));
}

// The four grid entries (four uint16 values each) of the cells at index[0..3]
// plus offset, as four 64-bit lanes. Loaded one by one: a gather costs more
// than its loads on the processors at hand.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i entriesAt(const uint8_t* grid,
                                                                     const uint32_t* index,
                                                                     uint32_t offset) {
  long long v[4];
  for (int i = 0; i < 4; ++i) {
    std::memcpy(&v[i], grid + (std::size_t{index[i]} + offset) * interpolation::kEntryBytes, 8);
  }
  const __m128i low = _mm_insert_epi64(_mm_cvtsi64_si128(v[0]), v[1], 1);
  const __m128i high = _mm_insert_epi64(_mm_cvtsi64_si128(v[2]), v[3], 1);
  return _mm256_set_m128i(high, low);
}

// The divisor's reciprocal (kReciprocals) less 2^16: for a rounded sum n,
// (n * r >> 16) + n is n * reciprocal >> 16, which stays below 2^16 since n is
// at most 255.5 d, and shifted by 8 it is n / d.
constexpr int reciprocalLow(int i) {
  return static_cast<int>(interpolation::kReciprocals[static_cast<std::size_t>(i)] - 65536);
}

// A channel's fraction in its cell: 255 is reached from cell 15 with the full
// fraction 16.
[[gnu::target("avx2")]] inline __m256i fraction(__m256i v) {
  return _mm256_sub_epi32(_mm256_and_si256(v, _mm256_set1_epi32(15)),
                          _mm256_cmpeq_epi32(v, _mm256_set1_epi32(0xFF)));
}

// Eight colours, as interpolateWord and the white and black rules make them.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i convertEight(const uint8_t* grid,
                                                                        uint32_t blackPoint,
                                                                        __m256i rgb) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256i r = _mm256_and_si256(rgb, byte);
  const __m256i g = _mm256_and_si256(_mm256_srli_epi32(rgb, 8), byte);
  const __m256i b = _mm256_srli_epi32(rgb, 16);
  // Each fraction packed with its axis's step, so that sorting the words sorts
  // the axes, as cellPath does.
  const __m256i pr = _mm256_or_si256(_mm256_slli_epi32(fraction(r), 16), _mm256_set1_epi32(289));
  const __m256i pg = _mm256_or_si256(_mm256_slli_epi32(fraction(g), 16), _mm256_set1_epi32(17));
  const __m256i pb = _mm256_or_si256(_mm256_slli_epi32(fraction(b), 16), _mm256_set1_epi32(1));
  const __m256i hi = _mm256_max_epu32(pr, _mm256_max_epu32(pg, pb));
  const __m256i lo = _mm256_min_epu32(pr, _mm256_min_epu32(pg, pb));
  const __m256i mid =
      _mm256_sub_epi32(_mm256_add_epi32(pr, _mm256_add_epi32(pg, pb)), _mm256_add_epi32(hi, lo));
  const __m256i f1 = _mm256_srli_epi32(hi, 16), f2 = _mm256_srli_epi32(mid, 16);
  const __m256i f3 = _mm256_srli_epi32(lo, 16);
  const __m256i low16 = _mm256_set1_epi32(0xFFFF);
  const __m256i s1 = _mm256_and_si256(hi, low16);
  const __m256i s2 = _mm256_add_epi32(s1, _mm256_and_si256(mid, low16));
  const __m256i w[4] = {stepWeights(_mm256_sub_epi32(_mm256_set1_epi32(16), f1)),
                        stepWeights(_mm256_sub_epi32(f1, f2)),
                        stepWeights(_mm256_sub_epi32(f2, f3)), stepWeights(f3)};
  const __m256i d = _mm256_add_epi32(_mm256_add_epi32(w[0], w[1]), _mm256_add_epi32(w[2], w[3]));
  const __m256i half = _mm256_srli_epi32(d, 1);
  const __m256i base = _mm256_add_epi32(
      _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(r, 4), _mm256_set1_epi32(289)),
                       _mm256_mullo_epi32(_mm256_srli_epi32(g, 4), _mm256_set1_epi32(17))),
      _mm256_srli_epi32(b, 4));
  // Each pixel's four weights in the bytes of one word; its divisor's
  // reciprocal and half in the halves of another.
  const __m256i weights =
      _mm256_or_si256(_mm256_or_si256(w[0], _mm256_slli_epi32(w[1], 8)),
                      _mm256_or_si256(_mm256_slli_epi32(w[2], 16), _mm256_slli_epi32(w[3], 24)));
  const __m256i reciprocals = _mm256_setr_epi32(reciprocalLow(0), reciprocalLow(1),
                                                reciprocalLow(2), reciprocalLow(3), 0, 0, 0, 0);
  const __m256i divisor = _mm256_or_si256(
      _mm256_permutevar8x32_epi32(reciprocals, _mm256_sub_epi32(d, _mm256_set1_epi32(226))),
      _mm256_slli_epi32(half, 16));
  // Corner 111 is 307 entries past corner 000.
  alignas(32) uint32_t index[3][8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(index[0]), base);
  _mm256_store_si256(reinterpret_cast<__m256i*>(index[1]), _mm256_add_epi32(base, s1));
  _mm256_store_si256(reinterpret_cast<__m256i*>(index[2]), _mm256_add_epi32(base, s2));

  __m256i quotient[2];
  for (int h = 0; h < 2; ++h) {
    // Pixels 4h .. 4h + 3, one to a 64-bit lane: every channel in a 16-bit
    // lane, as the scalar sum has them in one word, none ever carrying into
    // the next.
    const __m256i w4 = pixelWords(weights, h);
    const __m256i dv = pixelWords(divisor, h);
    const uint32_t* at = index[0] + 4 * h;
    __m256i sum = toLanes<2, true>(dv);
    sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(entriesAt(grid, at, 0), toLanes<0>(w4)));
    sum = _mm256_add_epi16(
        sum, _mm256_mullo_epi16(entriesAt(grid, index[1] + 4 * h, 0), toLanes<1>(w4)));
    sum = _mm256_add_epi16(
        sum, _mm256_mullo_epi16(entriesAt(grid, index[2] + 4 * h, 0), toLanes<2>(w4)));
    sum = _mm256_add_epi16(sum,
                           _mm256_mullo_epi16(entriesAt(grid, at, 289 + 17 + 1), toLanes<3>(w4)));
    const __m256i scaled = _mm256_add_epi16(_mm256_mulhi_epu16(sum, toLanes<0, true>(dv)), sum);
    quotient[h] = _mm256_srli_epi16(scaled, 8);
  }
  // The bytes of pixels 0 1 4 5 | 2 3 6 7, then in pixel order: each pixel's
  // four in one word.
  __m256i result =
      _mm256_permute4x64_epi64(_mm256_packus_epi16(quotient[0], quotient[1]), 0b11011000);
  // White prints nothing, black the job's black point.
  const __m256i white = _mm256_cmpeq_epi32(rgb, _mm256_set1_epi32(kWhite));
  const __m256i black = _mm256_cmpeq_epi32(rgb, _mm256_setzero_si256());
  result = _mm256_andnot_si256(white, result);
  return _mm256_blendv_epi8(result, _mm256_set1_epi32(static_cast<int>(blackPoint)), black);
}

[[gnu::target("avx2")]] void convertEight(const uint8_t* grid, uint32_t blackPoint,
                                          const uint32_t* colors, uint32_t* words) {
  const __m256i rgb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(colors));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(words), convertEight(grid, blackPoint, rgb));
}

// Eight pixels of three bytes, from the 32 bytes at p, as eight words.
[[gnu::target("avx2")]] inline __m256i packPixels(const uint8_t* p) {
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  // Bytes 12 to 27 into the upper half, so that each half holds its four pixels.
  const __m256i halves =
      _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6));
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                          1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  return _mm256_shuffle_epi8(halves, spread);
}

[[gnu::target("avx2")]] int singlePixelRunsAvx2(const uint8_t* pixels, uint32_t* colors) {
  const __m256i here = packPixels(pixels);
  const __m256i next = packPixels(pixels + 3);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(colors), here);
  const auto same = static_cast<uint32_t>(
      _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(here, next))));
  return same == 0 ? 8 : __builtin_ctz(same);
}

[[gnu::target("avx2"), gnu::always_inline]] inline void splitEight(__m256i w, uint8_t* c,
                                                                   uint8_t* m, uint8_t* y,
                                                                   uint8_t* k) {
  // In each half the four C bytes, then M, Y and K; then the halves' pieces side by side.
  const __m256i bytes = _mm256_shuffle_epi8(
      w, _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5,
                          9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
  const __m256i planes =
      _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  const __m128i cm = _mm256_castsi256_si128(planes);
  const __m128i yk = _mm256_extracti128_si256(planes, 1);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(c), cm);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(m), _mm_unpackhi_epi64(cm, cm));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(y), yk);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(k), _mm_unpackhi_epi64(yk, yk));
}

[[gnu::target("avx2")]] void splitEight(const uint32_t* words, uint8_t* c, uint8_t* m, uint8_t* y,
                                        uint8_t* k) {
  splitEight(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words)), c, m, y, k);
}

[[gnu::target("avx2")]] void convertPixelsAvx2(const uint8_t* grid, uint32_t blackPoint,
                                               const uint8_t* pixels, int count, uint8_t* c,
                                               uint8_t* m, uint8_t* y, uint8_t* k) {
  int i = 0;
  // Eight pixels at a time while 32 bytes are left to read.
  for (; i + 11 <= count; i += 8) {
    splitEight(convertEight(grid, blackPoint, packPixels(pixels + 3 * i)), c + i, m + i, y + i,
               k + i);
  }
  // The last ten or fewer from their colours.
  uint32_t colors[16] = {}, words[16];
  const int rest = count - i;
  for (int j = 0; j < rest; ++j) {
    const uint8_t* p = pixels + 3 * (i + j);
    colors[j] = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
  }
  for (int j = 0; j < rest; j += 8) convertEight(grid, blackPoint, colors + j, words + j);
  for (int j = 0; j < rest; ++j) {
    c[i + j] = static_cast<uint8_t>(words[j]);
    m[i + j] = static_cast<uint8_t>(words[j] >> 8);
    y[i + j] = static_cast<uint8_t>(words[j] >> 16);
    k[i + j] = static_cast<uint8_t>(words[j] >> 24);
  }
}

bool avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

#endif

}  // namespace

void convertColorsOneByOne(const uint8_t* grid, uint32_t blackPoint, const uint32_t* colors,
                           int count, uint32_t* words) {
  for (int i = 0; i < count; ++i) words[i] = convertOne(grid, blackPoint, colors[i]);
}

bool convertColorsEightAtATime(const uint8_t* grid, uint32_t blackPoint, const uint32_t* colors,
                               int count, uint32_t* words) {
#ifdef QV_HAVE_AVX2_KERNEL
  if (!avx2()) return false;
  int i = 0;
  for (; i + 8 <= count; i += 8) convertEight(grid, blackPoint, colors + i, words + i);
  convertColorsOneByOne(grid, blackPoint, colors + i, count - i, words + i);
  return true;
#else
  (void)grid, (void)blackPoint, (void)colors, (void)count, (void)words;
  return false;
#endif
}

void convertColors(const uint8_t* grid, uint32_t blackPoint, const uint32_t* colors, int count,
                   uint32_t* words) {
  if (!convertColorsEightAtATime(grid, blackPoint, colors, count, words)) {
    convertColorsOneByOne(grid, blackPoint, colors, count, words);
  }
}

bool convertsEightAtATime() {
#ifdef QV_HAVE_AVX2_KERNEL
  return avx2();
#else
  return false;
#endif
}

bool convertPixels(const uint8_t* grid, uint32_t blackPoint, const uint8_t* pixels, int count,
                   uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k) {
#ifdef QV_HAVE_AVX2_KERNEL
  if (avx2()) {
    convertPixelsAvx2(grid, blackPoint, pixels, count, c, m, y, k);
    return true;
  }
#endif
  (void)grid, (void)blackPoint, (void)pixels, (void)count, (void)c, (void)m, (void)y, (void)k;
  return false;
}

int singlePixelRuns(const uint8_t* pixels, uint32_t* colors) {
#ifdef QV_HAVE_AVX2_KERNEL
  if (avx2()) return singlePixelRunsAvx2(pixels, colors);
#endif
  (void)pixels, (void)colors;
  return 0;
}

void splitWords(const uint32_t* words, int count, uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k) {
  int i = 0;
#ifdef QV_HAVE_AVX2_KERNEL
  if (avx2()) {
    for (; i + 8 <= count; i += 8) splitEight(words + i, c + i, m + i, y + i, k + i);
  }
#endif
  for (; i < count; ++i) {
    const uint32_t w = words[i];
    c[i] = static_cast<uint8_t>(w);
    m[i] = static_cast<uint8_t>(w >> 8);
    y[i] = static_cast<uint8_t>(w >> 16);
    k[i] = static_cast<uint8_t>(w >> 24);
  }
}

}  // namespace qv
