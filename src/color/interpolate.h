#pragma once
// The tetrahedral interpolation of one colour in the 17-point grid, shared by the
// row converter and the batch converter. A grid entry is four uint16 values, C,
// M, Y, K; red is the slowest axis, blue the fastest.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "color/interp_weights.h"

namespace qv::interpolation {

static_assert(std::endian::native == std::endian::little,
              "a grid entry's four uint16 values are summed as one little-endian word");

constexpr int kEntryBytes = 8;

[[gnu::always_inline]] inline void cell(int v, int& index, int& fraction) {
  // 255 is the last node, reached from cell 15 with the full fraction; no branch,
  // since photo channels hit it at random.
  index = v >> 4;
  fraction = (v & 15) + (v == 255);
}

constexpr std::array<uint32_t, 4> kReciprocals = {divisorReciprocal(226), divisorReciprocal(227),
                                                  divisorReciprocal(228), divisorReciprocal(229)};

// A grid entry's four uint16 values, C in the lowest lane, as one word.
[[gnu::always_inline]] inline uint64_t entryAt(const uint8_t* e) {
  uint64_t v;
  std::memcpy(&v, e, sizeof v);
  return v;
}

// One colour as one word: C in the low byte, then M, Y and K.
[[gnu::always_inline]] inline uint32_t interpolateWord(const uint8_t* grid, int r, int g, int b) {
  int iR, fR, iG, fG, iB, fB;
  cell(r, iR, fR);
  cell(g, iG, fG);
  cell(b, iB, fB);
  const CellPath t = cellPath(fR, fG, fB);
  const uint8_t* base = grid + (iR * 289 + iG * 17 + iB) * kEntryBytes;
  // All four channels in the 16-bit lanes of one word: a grid value is at most
  // 255 and the weights add up to at most 229, so no lane ever carries into the
  // next. All four corners of the path are added, those of weight 0 too: a jump
  // on their number costs more, since photos mispredict it.
  const uint64_t sum = t.w[0] * entryAt(base) + t.w[1] * entryAt(base + t.step[1] * kEntryBytes) +
                       t.w[2] * entryAt(base + t.step[2] * kEntryBytes) +
                       t.w[3] * entryAt(base + t.step[3] * kEntryBytes);
  const uint64_t reciprocal = kReciprocals[t.d - 226];
  const uint32_t half = t.d / 2u;
  uint32_t word = 0;
  for (int lane = 0; lane < 4; ++lane) {
    const uint64_t n = ((sum >> (16 * lane)) & 0xFFFF) + half;
    word |= static_cast<uint32_t>((n * reciprocal) >> kReciprocalShift) << (8 * lane);
  }
  return word;
}

// The same as four bytes: C, M, Y, K.
[[gnu::always_inline]] inline void interpolate(const uint8_t* grid, int r, int g, int b,
                                               uint8_t out[4]) {
  const uint32_t word = interpolateWord(grid, r, g, b);
  std::memcpy(out, &word, 4);  // little-endian: C in the first byte
}

}  // namespace qv::interpolation
