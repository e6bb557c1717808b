#include "compress/level_coder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "compress/level_codes.h"
#include "compress/repeat_coder.h"

namespace qv {
namespace {

using namespace levelcode;

enum Pending : uint8_t { kNone, kZerosPending, kOnesPending };

// What a reduced byte other than 00 and FF makes after a pending run of each
// kind: how many of the run's bytes its code can carry (cap; the rest is
// flushed before it), and its code for each number carried, 0 to 4.
struct Join {
  uint8_t cap = 0;
  uint8_t code[5] = {};
};

constexpr Join makeJoin(Pending k, uint8_t byte) {
  const uint8_t x = reduceLevelByte(byte);
  const uint32_t h = x >> 4, l = x & 15;
  Join join;
  for (uint32_t j = 0; j <= 4; ++j) {
    uint32_t code = 0;
    uint8_t cap = 0;
    if (h == 15) {  // (F, l), l even
      if (k != kZerosPending) {
        cap = k == kOnesPending ? 3 : 0;
        code = kOnesThenFL | j << 3 | l / 2;
      } else if (l != 0) {
        code = kOnesThenFL | l / 2;
      } else {  // F0 after bytes 00
        cap = 3;
        code = kZerosThenH0 | kWithF | j << 3;
      }
    } else if (l == 0) {  // (h, 0), h even 2 to 14
      if (k == kNone) {
        code = kZerosThenH0 | (h / 2 - 1);
      } else if (k == kOnesPending) {
        cap = 4;
        code = kOnesThenH0 | (j - 1) << 3 | h / 2;
      } else {
        cap = 3;
        code = kZerosThenH0 | j << 3 | (h / 2 - 1);
      }
    } else if (l == 15) {  // (h, F), h even 0 to 14
      if (k == kNone) {
        code = kByte | kWithF | (h / 2) << 3;
      } else if (k == kOnesPending) {
        cap = 4;
        code = kOnesThenHF | (j - 1) << 3 | h / 2;
      } else {
        cap = 2;
        code = h == 0 ? kZerosThen0L | kWithF | (j - 1) << 3
                      : kZerosThenHF | (j - 1) << 3 | (h / 2 - 1);
      }
    } else if (h != 0) {  // (h, l), both even, l 2 to 14: every run is flushed whole
      code = kByte | (h / 2) << 3 | (l / 2 - 1);
    } else if (k == kZerosPending) {  // (0, l), l 2 to 14
      cap = 2;
      code = kZerosThen0L | (j - 1) << 3 | (l / 2 - 1);
    } else {
      code = kByte | (l / 2 - 1);
    }
    join.cap = cap;
    if (j <= cap) join.code[j] = static_cast<uint8_t>(code);
  }
  return join;
}

struct JoinTable {
  Join join[3][256];
};

constexpr JoinTable kJoins = [] {
  JoinTable t;
  for (int k = 0; k < 3; ++k) {
    for (int b = 0; b < 256; ++b) {
      t.join[k][b] = makeJoin(static_cast<Pending>(k), static_cast<uint8_t>(b));
    }
  }
  return t;
}();

// n pending bytes of one kind: a full code of 8 for every 8 beyond the last code.
inline uint32_t flushRun(uint8_t* codes, uint32_t o, uint32_t n, Pending k) {
  const uint8_t base = k == kZerosPending ? kZeros : kOnes;
  for (; n > 8; n -= 8) codes[o++] = static_cast<uint8_t>(base | 7);
  codes[o++] = static_cast<uint8_t>(base | (n - 1));
  return o;
}

// Bytes that reduce to 00 (00, 01, 10, 11) and bytes FF of 64 row bytes from
// `at`, as bit masks, the first byte in bit 0.
inline void runMasks(const uint8_t* row, uint32_t at, uint32_t n, uint64_t& zeros, uint64_t& ones) {
  zeros = ones = 0;
#ifdef __SSE2__
  if (at + 64 <= n) {
    for (uint32_t q = 0; q < 4; ++q) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at + 16 * q));
      const __m128i z = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xEE))),
                                       _mm_setzero_si128());
      const __m128i f = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xFF)));
      zeros |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(z))} << (16 * q);
      ones |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(f))} << (16 * q);
    }
    return;
  }
#endif
  for (uint32_t i = at; i < n && i < at + 64; ++i) {
    zeros |= uint64_t{(row[i] & 0xEE) == 0} << (i - at);
    ones |= uint64_t{row[i] == 0xFF} << (i - at);
  }
}

}  // namespace

uint32_t encodeLevels(const uint8_t* row, uint32_t rowBytes, uint8_t* codes) {
  // The row in tokens: each byte that reduces to neither 00 nor FF, and each
  // run of bytes 00 or of bytes FF. A run is pending until the token after it
  // says how it is coded: its tail may join that byte's code, a run of the
  // other kind may take its first byte, or it is flushed. The tokens' starts
  // come from bit masks of up to 4096 bytes at a time, so that a photo's many
  // short runs cost a few instructions each, not a scan.
  if (rowBytes == 0) return 0;
  constexpr uint32_t kWindowWords = 64;
  uint64_t starts[kWindowWords + 1];
  uint64_t zerosBefore = 0, onesBefore = 0;  // the last byte before the 64
  Pending k = kNone;
  uint32_t p = 0;  // pending bytes
  uint32_t o = 0;
  uint32_t start = 0;  // of the token being read: the row's first byte starts one
  for (uint32_t window = 0; window < rowBytes; window += kWindowWords * 64) {
    const uint32_t end = std::min(rowBytes, window + kWindowWords * 64);
    const uint32_t words = (end - window + 63) / 64;
    for (uint32_t w = 0; w < words; ++w) {
      uint64_t z, f;
      runMasks(row, window + w * 64, end, z, f);
      starts[w] = ~(z | f) | (z & ~(z << 1 | zerosBefore)) | (f & ~(f << 1 | onesBefore));
      zerosBefore = z >> 63;
      onesBefore = f >> 63;
    }
    // The bit past the row's last byte ends the last token.
    const uint32_t past = end - window;
    starts[words] = 0;
    uint64_t& last = starts[past / 64];
    if (past % 64) last &= (uint64_t{1} << (past % 64)) - 1;
    if (end == rowBytes) last |= uint64_t{1} << (past % 64);
    if (window == 0) starts[0] &= starts[0] - 1;
    for (uint32_t w = 0; w <= words; ++w) {
      for (uint64_t bits = starts[w]; bits; bits &= bits - 1) {
        const uint32_t at = window + w * 64 + static_cast<uint32_t>(std::countr_zero(bits));
        // The token [start, at).
        const uint8_t b = row[start];
        const uint32_t length = at - start;
        start = at;
        const bool zero = (b & 0xEE) == 0, one = b == 0xFF;
        if (!zero && !one) {
          if (k == kNone) {
            codes[o++] = kJoins.join[kNone][b].code[0];
            continue;
          }
          const Join& join = kJoins.join[k][b];
          const uint32_t carried = p < join.cap ? p : join.cap;
          if (p > carried) o = flushRun(codes, o, p - carried, k);
          codes[o++] = join.code[carried];
          k = kNone;
          continue;
        }
        const Pending run = zero ? kZerosPending : kOnesPending;
        if (k == kNone) {
          k = run;
          p = length;
        } else if (p <= (k == kZerosPending ? 2u : 4u)) {
          // Up to 2 bytes 00 take the FF after them, up to 4 bytes FF the 00.
          codes[o++] =
              static_cast<uint8_t>(k == kZerosPending ? kZerosThenHF | kWithF | (p - 1) << 3
                                                      : kOnesThenH0 | (p - 1) << 3);
          p = length - 1;
          k = p ? run : kNone;
        } else {
          o = flushRun(codes, o, p, k);
          k = run;
          p = length;
        }
      }
    }
  }
  if (k != kNone) o = flushRun(codes, o, p, k);
  return o;
}

uint32_t encodeLevelRow(const uint8_t* row, uint8_t* out, uint32_t rowBytes, uint8_t* checksum) {
  if (rowBytes > kMaxLevelRowBytes) return 0;
  std::array<uint8_t, kMaxLevelRowBytes> codes;
  const uint32_t count = encodeLevels(row, rowBytes, codes.data());
  return packRepeats(codes.data(), count, out, checksum);
}

}  // namespace qv
