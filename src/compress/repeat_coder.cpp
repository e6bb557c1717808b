#include "compress/repeat_coder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "compress/row_coder.h"

namespace qv {
namespace {

enum class Kind : uint8_t {
  ByteRun,
  PairRepeat,
  FixedFirstPairs,
  FixedFirstTriples,
  FixedPairTriples,
  TripleRepeat
};

struct KindInfo {
  uint8_t code;
  uint8_t period;
  uint8_t minCount;
};

constexpr KindInfo info(Kind k) {
  switch (k) {
    case Kind::ByteRun:
      return {kByteRunCode, 1, 6};
    case Kind::PairRepeat:
      return {kPairRepeatCode, 2, 5};
    case Kind::FixedFirstPairs:
      return {kFixedFirstPairsCode, 2, 4};
    case Kind::FixedFirstTriples:
      return {kFixedFirstTriplesCode, 3, 4};
    case Kind::FixedPairTriples:
      return {kFixedPairTriplesCode, 3, 3};
    case Kind::TripleRepeat:
      break;
  }
  return {kTripleRepeatCode, 3, 3};
}

// Writes the code for n periods of kind k starting at q and returns the new
// output position.
uint8_t* writeCode(Kind k, const uint8_t* q, uint32_t n, uint8_t* o) {
  const KindInfo ki = info(k);
  *o++ = ki.code;
  o += countExtension(o, n - ki.minCount);
  switch (k) {
    case Kind::ByteRun:
      *o++ = q[0];
      break;
    case Kind::PairRepeat:
      *o++ = q[0];
      *o++ = q[1];
      break;
    case Kind::FixedFirstPairs:
      *o++ = q[0];
      for (uint32_t i = 0; i < n; ++i) *o++ = q[2 * i + 1];
      break;
    case Kind::FixedFirstTriples:
      *o++ = q[0];
      for (uint32_t i = 0; i < n; ++i) {
        *o++ = q[3 * i + 1];
        *o++ = q[3 * i + 2];
      }
      break;
    case Kind::FixedPairTriples:
      *o++ = q[0];
      *o++ = q[1];
      for (uint32_t i = 0; i < n; ++i) *o++ = q[3 * i + 2];
      break;
    case Kind::TripleRepeat:
      *o++ = q[0];
      *o++ = q[1];
      *o++ = q[2];
      break;
  }
  return o;
}

// The first window start from `from` up to `last` whose window could code
// more than its first byte: a run of three, or a pair or triple that starts
// with it, needs q[2] or q[3] equal to q[0]. last + 1 where there is none.
// Sixteen starts at a time: in a photo most windows copy one byte.
inline uint32_t nextCandidate(const uint8_t* codes, uint32_t from, uint32_t last) {
  uint32_t s = from;
#ifdef __SSE2__
  for (; s + 16 <= last; s += 16) {
    const __m128i q0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + s));
    const __m128i q2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + s + 2));
    const __m128i q3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + s + 3));
    const auto hits = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(q0, q2), _mm_cmpeq_epi8(q0, q3))));
    if (hits) return s + static_cast<uint32_t>(std::countr_zero(hits));
  }
#endif
  for (; s <= last; ++s) {
    if (codes[s + 2] == codes[s] || codes[s + 3] == codes[s]) return s;
  }
  return s;
}

// Whether the period at q keeps a match of kind k going: its fixed bytes are
// the match's.
inline bool periodMatches(Kind k, const uint8_t* q, uint8_t a, uint8_t b, uint8_t c) {
  switch (k) {
    case Kind::ByteRun:
    case Kind::FixedFirstPairs:
    case Kind::FixedFirstTriples:
      return q[0] == a;
    case Kind::PairRepeat:
    case Kind::FixedPairTriples:
      return q[0] == a && q[1] == b;
    case Kind::TripleRepeat:
      break;
  }
  return q[0] == a && q[1] == b && q[2] == c;
}

// 1 + how many of the positions first, first + step, ... of the window hold v,
// counting only while they do.
inline uint32_t leading(const uint8_t* q, uint32_t first, uint32_t step, uint8_t v) {
  uint32_t n = 1;
  for (uint32_t i = first; i < kRepeatWindow && q[i] == v; i += step) ++n;
  return n;
}

}  // namespace

uint32_t packRepeats(const uint8_t* codes, uint32_t count, uint8_t* out, uint8_t* checksum) {
  // The window is codes[start, i): the input is whole in memory, so it needs
  // no array of its own.
  uint8_t* o = out;
  uint32_t start = 0;
  bool open = false;
  Kind kind = Kind::ByteRun;
  uint32_t n = 0;
  uint32_t phase = 0;
  uint8_t a = 0, b = 0, c = 0;

  auto copyOut = [&](uint32_t bytes) {
    if (bytes == 0) return;  // codes may be null for an empty row
    std::memcpy(o, codes + start, bytes);
    o += bytes;
    start += bytes;
  };
  auto endMatch = [&] {
    o = writeCode(kind, codes + start, n, o);
    start += n * info(kind).period;
    open = false;
  };
  auto openMatch = [&](Kind k, uint32_t periods) {
    open = true;
    kind = k;
    n = periods;
    phase = 0;
  };
  auto codeNow = [&](Kind k, uint32_t periods) {
    o = writeCode(k, codes + start, periods, o);
    start += periods * info(k).period;
  };

  for (uint32_t i = 1; i <= count; ++i) {
    // Byte i - 1 has joined the window.
    if (open && kind == Kind::ByteRun) {
      // Bytes equal to a join the run until the window holds the limit.
      const uint32_t limit = std::min(count, start + kRepeatWindowLimit);
      uint32_t j = i - 1;
      while (j < limit && codes[j] == a) ++j;
      if (j > i - 1) {
        n += j - (i - 1);
        i = j;  // bytes up to i - 1 have joined
        if (i - start >= kRepeatWindowLimit) endMatch();
        continue;
      }
    }
    if (open && phase == 0) {
      // Whole periods whose fixed bytes match join at once, short of the
      // window's limit; the byte-by-byte rules below take the rest.
      const uint32_t period = info(kind).period;
      const uint32_t limit = std::min(count, start + kRepeatWindowLimit - 1);
      uint32_t j = i - 1;
      while (j + period <= limit && periodMatches(kind, codes + j, a, b, c)) j += period;
      if (j > i - 1) {
        n += (j - (i - 1)) / period;
        i = j;  // bytes up to i - 1 have joined
        continue;
      }
    }
    if (open) {
      const uint8_t x = codes[i - 1];
      ++phase;
      bool ends = false;
      bool completes = false;
      switch (kind) {
        case Kind::ByteRun:
          ends = x != a;
          completes = true;
          break;
        case Kind::PairRepeat:
          ends = x != (phase == 1 ? a : b);
          completes = phase == 2;
          break;
        case Kind::FixedFirstPairs:
          ends = phase == 1 && x != a;
          completes = phase == 2;
          break;
        case Kind::FixedFirstTriples:
          ends = phase == 1 && x != a;
          completes = phase == 3;
          break;
        case Kind::FixedPairTriples:
          ends = (phase == 1 && x != a) || (phase == 2 && x != b);
          completes = phase == 3;
          break;
        case Kind::TripleRepeat:
          ends = x != (phase == 1 ? a : phase == 2 ? b : c);
          completes = phase == 3;
          break;
      }
      if (ends) {
        endMatch();
      } else {
        if (completes) {
          ++n;
          phase = 0;
        }
        if (i - start >= kRepeatWindowLimit) endMatch();
      }
      continue;
    }
    if (i - start != kRepeatWindow) continue;

    // Windows that can only copy their first byte are copied together.
    const uint32_t candidate = nextCandidate(codes, start, count - kRepeatWindow);
    if (candidate > start) {
      copyOut(candidate - start);
      if (start + kRepeatWindow > count) {
        i = count;  // no window is left: the rest is copied at the end
        continue;
      }
      i = start + kRepeatWindow;
    }
    const uint8_t* q = codes + start;
    a = q[0];
    b = q[1];
    c = q[2];
    if (q[2] != a && q[3] != a) {
      // No run of three, no pair or triple starting with a: every measure is
      // at its least, and only the last rule applies.
      copyOut(1);
      continue;
    }
    // What the window q0 ... q11 starts with, a = q0, b = q1, c = q2:
    //   k  the run of a at the start (1-12)
    //   j  pairs a ? at the start: 1 + positions 2, 4, ... 10 holding a (1-6)
    //   l  triples a ? ? at the start: 1 + positions 3, 6, 9 holding a (1-4)
    //   m  pairs a b at the start: 1 + positions 3, 5, ... 11 holding b, at most j
    //   r  triples a b ?: 1 + positions 4, 7, 10 holding b, at most l
    //   s  triples a ? c: 1 + positions 5, 8, 11 holding c, at most l (0 when l is 1)
    //   t  triples a b c: the smaller of r and s (1 when r is 1)
    // The first rung of the ladder below that applies decides.
    uint32_t k = 1;
    while (k < kRepeatWindow && q[k] == a) ++k;
    const uint32_t j = leading(q, 2, 2, a);
    const uint32_t l = leading(q, 3, 3, a);
    uint32_t m = 1;
    if (j > 1) m = std::min(j, leading(q, 3, 2, b));
    uint32_t r = 1;
    uint32_t s = 0;
    if (l > 1) {
      r = std::min(l, leading(q, 4, 3, b));
      s = std::min(l, leading(q, 5, 3, c));
    }
    const uint32_t t = r == 1 ? 1 : std::min(r, s);

    if (k == kRepeatWindow) {
      openMatch(Kind::ByteRun, kRepeatWindow);
    } else if (m == 6) {
      openMatch(Kind::PairRepeat, 6);
    } else if (j == 6) {
      openMatch(Kind::FixedFirstPairs, 6);
    } else if (t == 4) {
      openMatch(Kind::TripleRepeat, 4);
    } else if (r == 4) {
      openMatch(Kind::FixedPairTriples, 4);
    } else if (s == 4) {
      // Triples a ? c: shift by two so that they are seen as c a ? next.
      copyOut(2);
    } else if (l == 4) {
      openMatch(Kind::FixedFirstTriples, 4);
    } else if (t >= 2) {
      if (t == 3) {
        codeNow(Kind::TripleRepeat, 3);
      } else {
        copyOut(6);
      }
    } else if (r >= 2) {
      if (r == 3) {
        codeNow(Kind::FixedPairTriples, 3);
      } else {
        copyOut(6);
      }
    } else if (s >= 2) {
      copyOut(2);
    } else if (l == 3) {
      copyOut(9);
    } else if (m >= 2) {
      if (m == 5) {
        codeNow(Kind::PairRepeat, 5);
      } else {
        copyOut(2 * m);
      }
    } else if (j >= 3) {
      if (j >= 4) {
        codeNow(Kind::FixedFirstPairs, j);
      } else {
        copyOut(6);
      }
    } else if (k >= 3) {
      if (k <= 5) {
        copyOut(k);
      } else {
        codeNow(Kind::ByteRun, k);
      }
    } else {
      copyOut(1);
    }
  }
  if (open) endMatch();
  copyOut(count - start);
  *checksum = addToChecksum(*checksum, out, o);
  return static_cast<uint32_t>(o - out);
}

}  // namespace qv
