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

// Sixteen pixels at a time, where the processor has AVX-512 with byte
// permutes: the same sums as convertEight, with fewer instructions a pixel.
// The weights come from a table of the seventeen steps, the cell's index from
// two multiply-adds of the channels' high nibbles, and a pixel's weights and
// divisor reach its four 16-bit lanes, and the quotients their planes, by one
// byte permute each.
#define QV_AVX512 gnu::target("avx2,avx512f,avx512bw,avx512vbmi")
// GCC 12's AVX-512 headers start some vectors from an undefined one and then
// warn that it may be used uninitialized; no lane of it reaches a result.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

[[QV_AVX512]] inline __m512i stepWeights16(__m512i delta) {
  const __m512i low = _mm512_setr_epi32(
      stepWeight(0), stepWeight(1), stepWeight(2), stepWeight(3), stepWeight(4), stepWeight(5),
      stepWeight(6), stepWeight(7), stepWeight(8), stepWeight(9), stepWeight(10), stepWeight(11),
      stepWeight(12), stepWeight(13), stepWeight(14), stepWeight(15));
  return _mm512_permutex2var_epi32(low, delta, _mm512_set1_epi32(stepWeight(16)));
}

[[QV_AVX512]] inline __m512i fraction16(__m512i v) {
  const __mmask16 full = _mm512_cmpeq_epi32_mask(v, _mm512_set1_epi32(0xFF));
  const __m512i low = _mm512_and_si512(v, _mm512_set1_epi32(15));
  return _mm512_mask_add_epi32(low, full, low, _mm512_set1_epi32(1));
}

// The grid entries of the cells at index[0..7] plus offset, one to a 64-bit
// lane, loaded one by one as in entriesAt.
[[QV_AVX512, gnu::always_inline]] inline __m512i eightEntriesAt(const uint8_t* grid,
                                                                const uint32_t* index,
                                                                uint32_t offset) {
  __m128i pairs[4];
  for (int i = 0; i < 4; ++i) {
    long long a, b;
    std::memcpy(&a, grid + (std::size_t{index[2 * i]} + offset) * interpolation::kEntryBytes, 8);
    std::memcpy(&b, grid + (std::size_t{index[2 * i + 1]} + offset) * interpolation::kEntryBytes,
                8);
    pairs[i] = _mm_insert_epi64(_mm_cvtsi64_si128(a), b, 1);
  }
  const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(pairs[0]), pairs[1], 1);
  const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(pairs[2]), pairs[3], 1);
  return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}

struct BytePermute {
  alignas(64) uint8_t index[64];
};

// For pixels 8 half .. 8 half + 7 of sixteen words: byte kByte of each word
// (kWide: bytes kByte and kByte + 1 as one 16-bit value) in the four 16-bit
// lanes of its pixel.
constexpr BytePermute toPixelLanes(int half, int kByte, bool wide) {
  BytePermute p{};
  for (int i = 0; i < 64; ++i) {
    p.index[i] = static_cast<uint8_t>((8 * half + i / 8) * 4 + kByte + (wide ? i % 2 : 0));
  }
  return p;
}

template <int kByte, bool kWide = false>
[[QV_AVX512]] inline __m512i toLanes16(__m512i words, int half) {
  static constexpr BytePermute kPermutes[2] = {toPixelLanes(0, kByte, kWide),
                                               toPixelLanes(1, kByte, kWide)};
  const __m512i index = _mm512_load_si512(kPermutes[half].index);
  // A byte alone leaves the high byte of its lane 0.
  return kWide ? _mm512_permutexvar_epi8(index, words)
               : _mm512_maskz_permutexvar_epi8(0x5555555555555555ull, index, words);
}

// Sixteen pixels of three bytes, the 48 bytes at p, as sixteen words.
[[QV_AVX512]] inline __m512i packSixteen(const uint8_t* p) {
  static constexpr BytePermute kSpread = [] {
    BytePermute s{};
    for (int i = 0; i < 64; ++i) s.index[i] = static_cast<uint8_t>(i / 4 * 3 + i % 4 % 3);
    return s;
  }();
  const __m512i bytes = _mm512_maskz_loadu_epi8((uint64_t{1} << 48) - 1, p);
  return _mm512_maskz_permutexvar_epi8(0x7777777777777777ull, _mm512_load_si512(kSpread.index),
                                       bytes);
}

[[QV_AVX512, gnu::always_inline]] inline void convertSixteen(const uint8_t* grid,
                                                             uint32_t blackPoint, __m512i rgb,
                                                             uint8_t* c, uint8_t* m, uint8_t* y,
                                                             uint8_t* k) {
  const __m512i byte = _mm512_set1_epi32(0xFF);
  const __m512i r = _mm512_and_si512(rgb, byte);
  const __m512i g = _mm512_and_si512(_mm512_srli_epi32(rgb, 8), byte);
  const __m512i b = _mm512_srli_epi32(rgb, 16);
  const __m512i pr = _mm512_or_si512(_mm512_slli_epi32(fraction16(r), 16), _mm512_set1_epi32(289));
  const __m512i pg = _mm512_or_si512(_mm512_slli_epi32(fraction16(g), 16), _mm512_set1_epi32(17));
  const __m512i pb = _mm512_or_si512(_mm512_slli_epi32(fraction16(b), 16), _mm512_set1_epi32(1));
  const __m512i hi = _mm512_max_epu32(pr, _mm512_max_epu32(pg, pb));
  const __m512i lo = _mm512_min_epu32(pr, _mm512_min_epu32(pg, pb));
  const __m512i mid =
      _mm512_sub_epi32(_mm512_add_epi32(pr, _mm512_add_epi32(pg, pb)), _mm512_add_epi32(hi, lo));
  const __m512i f1 = _mm512_srli_epi32(hi, 16), f2 = _mm512_srli_epi32(mid, 16);
  const __m512i f3 = _mm512_srli_epi32(lo, 16);
  const __m512i low16 = _mm512_set1_epi32(0xFFFF);
  const __m512i s1 = _mm512_and_si512(hi, low16);
  const __m512i s2 = _mm512_add_epi32(s1, _mm512_and_si512(mid, low16));
  const __m512i w0 = stepWeights16(_mm512_sub_epi32(_mm512_set1_epi32(16), f1));
  const __m512i w1 = stepWeights16(_mm512_sub_epi32(f1, f2));
  const __m512i w2 = stepWeights16(_mm512_sub_epi32(f2, f3));
  const __m512i w3 = stepWeights16(f3);
  const __m512i d = _mm512_add_epi32(_mm512_add_epi32(w0, w1), _mm512_add_epi32(w2, w3));
  const __m512i half = _mm512_srli_epi32(d, 1);
  // 17 (17 r + g) + b of the channels' cells: red's and green's bytes meet in
  // one 16-bit lane, blue in the next.
  const __m512i cells = _mm512_and_si512(_mm512_srli_epi32(rgb, 4), _mm512_set1_epi32(0x0F0F0F));
  const __m512i base = _mm512_madd_epi16(
      _mm512_maddubs_epi16(cells, _mm512_set1_epi32(0x00010111)), _mm512_set1_epi32(0x00010011));
  const __m512i weights =
      _mm512_or_si512(_mm512_or_si512(w0, _mm512_slli_epi32(w1, 8)),
                      _mm512_or_si512(_mm512_slli_epi32(w2, 16), _mm512_slli_epi32(w3, 24)));
  const __m512i reciprocals =
      _mm512_setr_epi32(reciprocalLow(0), reciprocalLow(1), reciprocalLow(2), reciprocalLow(3), 0,
                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m512i divisor = _mm512_or_si512(
      _mm512_permutexvar_epi32(_mm512_sub_epi32(d, _mm512_set1_epi32(226)), reciprocals),
      _mm512_slli_epi32(half, 16));
  alignas(64) uint32_t index[3][16];
  _mm512_store_si512(index[0], base);
  _mm512_store_si512(index[1], _mm512_add_epi32(base, s1));
  _mm512_store_si512(index[2], _mm512_add_epi32(base, s2));

  __m512i quotient[2];
  for (int h = 0; h < 2; ++h) {
    // Pixels 8h .. 8h + 7, four 16-bit lanes each.
    const uint32_t* at = index[0] + 8 * h;
    __m512i sum = toLanes16<2, true>(divisor, h);
    sum = _mm512_add_epi16(
        sum, _mm512_mullo_epi16(eightEntriesAt(grid, at, 0), toLanes16<0>(weights, h)));
    sum = _mm512_add_epi16(sum, _mm512_mullo_epi16(eightEntriesAt(grid, index[1] + 8 * h, 0),
                                                   toLanes16<1>(weights, h)));
    sum = _mm512_add_epi16(sum, _mm512_mullo_epi16(eightEntriesAt(grid, index[2] + 8 * h, 0),
                                                   toLanes16<2>(weights, h)));
    sum = _mm512_add_epi16(sum, _mm512_mullo_epi16(eightEntriesAt(grid, at, 289 + 17 + 1),
                                                   toLanes16<3>(weights, h)));
    const __m512i scaled =
        _mm512_add_epi16(_mm512_mulhi_epu16(sum, toLanes16<0, true>(divisor, h)), sum);
    quotient[h] = _mm512_srli_epi16(scaled, 8);
  }
  // The sixteen C bytes, then M, Y and K, from the low bytes of the quotients.
  static constexpr BytePermute kPlanes = [] {
    BytePermute s{};
    for (int plane = 0; plane < 4; ++plane) {
      for (int pixel = 0; pixel < 16; ++pixel) {
        s.index[16 * plane + pixel] = static_cast<uint8_t>(pixel * 8 + plane * 2);
      }
    }
    return s;
  }();
  __m512i planes =
      _mm512_permutex2var_epi8(quotient[0], _mm512_load_si512(kPlanes.index), quotient[1]);
  // White prints nothing, black the job's black point: a pixel's mask bit
  // spread to its byte in every plane.
  const uint64_t white = _mm512_cmpeq_epi32_mask(rgb, _mm512_set1_epi32(kWhite));
  const uint64_t black = _mm512_cmpeq_epi32_mask(rgb, _mm512_setzero_si512());
  constexpr uint64_t kEveryPlane = 0x0001000100010001ull;
  const __m512i blackPlanes = _mm512_permutexvar_epi8(
      _mm512_set_epi64(0x0303030303030303ll, 0x0303030303030303ll, 0x0202020202020202ll,
                       0x0202020202020202ll, 0x0101010101010101ll, 0x0101010101010101ll, 0, 0),
      _mm512_set1_epi32(static_cast<int>(blackPoint)));
  planes = _mm512_maskz_mov_epi8(~(white * kEveryPlane), planes);
  planes = _mm512_mask_mov_epi8(planes, black * kEveryPlane, blackPlanes);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(c), _mm512_castsi512_si128(planes));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(m), _mm512_extracti32x4_epi32(planes, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(y), _mm512_extracti32x4_epi32(planes, 2));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(k), _mm512_extracti32x4_epi32(planes, 3));
}

[[QV_AVX512]] void convertPixelsAvx512(const uint8_t* grid, uint32_t blackPoint,
                                       const uint8_t* pixels, int count, uint8_t* c, uint8_t* m,
                                       uint8_t* y, uint8_t* k) {
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    convertSixteen(grid, blackPoint, packSixteen(pixels + 3 * i), c + i, m + i, y + i, k + i);
  }
  // The last fifteen or fewer eight at a time.
  if (i < count) {
    convertPixelsAvx2(grid, blackPoint, pixels + 3 * i, count - i, c + i, m + i, y + i, k + i);
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

bool avx512() {
  static const bool has = avx2() && __builtin_cpu_supports("avx512f") &&
                          __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vbmi");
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

bool convertPixelsWith(PixelKernel kernel, const uint8_t* grid, uint32_t blackPoint,
                       const uint8_t* pixels, int count, uint8_t* c, uint8_t* m, uint8_t* y,
                       uint8_t* k) {
#ifdef QV_HAVE_AVX2_KERNEL
  if (kernel == PixelKernel::kSixteen && avx512()) {
    convertPixelsAvx512(grid, blackPoint, pixels, count, c, m, y, k);
    return true;
  }
  if (kernel == PixelKernel::kEight && avx2()) {
    convertPixelsAvx2(grid, blackPoint, pixels, count, c, m, y, k);
    return true;
  }
#endif
  (void)kernel, (void)grid, (void)blackPoint, (void)pixels, (void)count, (void)c, (void)m,
      (void)y, (void)k;
  return false;
}

bool convertPixels(const uint8_t* grid, uint32_t blackPoint, const uint8_t* pixels, int count,
                   uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k) {
  return convertPixelsWith(PixelKernel::kSixteen, grid, blackPoint, pixels, count, c, m, y, k) ||
         convertPixelsWith(PixelKernel::kEight, grid, blackPoint, pixels, count, c, m, y, k);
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
