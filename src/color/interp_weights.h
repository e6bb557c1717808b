#pragma once
// Weights of the tetrahedral interpolation in the 17-point colour grid. A cell is
// split along the order of its three fractions: from corner 000 the path steps
// along the axis of the largest fraction, then the middle one, then the smallest,
// and the four corners on that path share the weight. The tables are built at
// compile time from the rule, so no weight is typed in by hand.
#include <algorithm>
#include <array>
#include <cstdint>

namespace qv {

inline constexpr int kFractionSteps = 17;  // a fraction is 0..16
inline constexpr int kWeightEntries = kFractionSteps * kFractionSteps * kFractionSteps;

// W(delta) = delta * 128 / 9 rounded to nearest (no ties occur).
constexpr uint8_t stepWeight(int delta) {
  return static_cast<uint8_t>((delta * 256 + 9) / 18);
}

// Corner numbering of WeightEntry::w: the (r, g, b) offsets
// 000, 010, 001, 011, 100, 110, 101, 111, so bit 2 is red, bit 1 blue, bit 0 green.
inline constexpr int kCornerRed = 4;
inline constexpr int kCornerGreen = 1;
inline constexpr int kCornerBlue = 2;

struct WeightEntry {
  uint8_t d;                 // sum of the weights, 226..229
  std::array<uint8_t, 8> w;  // per corner, in the order above
};

constexpr WeightEntry makeWeightEntry(int fR, int fG, int fB) {
  struct Axis {
    int f, bit;
  };
  std::array<Axis, 3> a = {{{fR, kCornerRed}, {fG, kCornerGreen}, {fB, kCornerBlue}}};
  // Largest fraction first; ties may go either way, the zero weight lands on a
  // corner whose value then does not count.
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2 - i; ++j) {
      if (a[j].f < a[j + 1].f) {
        const Axis t = a[j];
        a[j] = a[j + 1];
        a[j + 1] = t;
      }
    }
  }
  WeightEntry e{};
  const int corners[4] = {0, a[0].bit, a[0].bit | a[1].bit, 7};
  const int deltas[4] = {16 - a[0].f, a[0].f - a[1].f, a[1].f - a[2].f, a[2].f};
  int d = 0;
  for (int i = 0; i < 4; ++i) {
    e.w[corners[i]] = static_cast<uint8_t>(e.w[corners[i]] + stepWeight(deltas[i]));
    d += stepWeight(deltas[i]);
  }
  e.d = static_cast<uint8_t>(d);
  return e;
}

constexpr int weightIndex(int fR, int fG, int fB) {
  return (fB * kFractionSteps + fG) * kFractionSteps + fR;
}

// The full table, indexed by weightIndex (blue, green, red).
inline constexpr std::array<WeightEntry, kWeightEntries> kWeights = [] {
  std::array<WeightEntry, kWeightEntries> t{};
  for (int fB = 0; fB < kFractionSteps; ++fB) {
    for (int fG = 0; fG < kFractionSteps; ++fG) {
      for (int fR = 0; fR < kFractionSteps; ++fR) {
        t[weightIndex(fR, fG, fB)] = makeWeightEntry(fR, fG, fB);
      }
    }
  }
  return t;
}();

// The same weights as the interpolation walks them, computed from the three
// fractions rather than looked up: a table of the 4913 corner lists would not
// stay in the first-level cache beside the grid, and a photo's pixels jump all
// over it. Each fraction is packed with its axis's step in grid entries, so
// that sorting the packed words sorts the axes; ties may go either way, the
// corner between them then carries weight 0.
struct CellPath {
  uint32_t w[4];     // weights of the corners 000, one axis, two axes, 111
  uint32_t step[4];  // their distances in grid entries from the corner 000
  uint32_t d;        // the weights' sum, 226..229
};

inline constexpr std::array<uint8_t, kFractionSteps> kStepWeights = [] {
  std::array<uint8_t, kFractionSteps> w{};
  for (int delta = 0; delta < kFractionSteps; ++delta) w[delta] = stepWeight(delta);
  return w;
}();

inline constexpr uint32_t kStepRed = 289, kStepGreen = 17, kStepBlue = 1;

[[gnu::always_inline]] constexpr CellPath cellPath(int fR, int fG, int fB) {
  const uint32_t r = static_cast<uint32_t>(fR) << 16 | kStepRed;
  const uint32_t g = static_cast<uint32_t>(fG) << 16 | kStepGreen;
  const uint32_t b = static_cast<uint32_t>(fB) << 16 | kStepBlue;
  // Selects without a jump: photos give the axes in any order.
  auto larger = [](uint32_t x, uint32_t y) { return x ^ ((x ^ y) & (0u - (x < y))); };
  auto smaller = [](uint32_t x, uint32_t y) { return y ^ ((x ^ y) & (0u - (x < y))); };
  const uint32_t hi = larger(r, larger(g, b));
  const uint32_t lo = smaller(r, smaller(g, b));
  const uint32_t mid = r + g + b - hi - lo;
  const uint32_t f1 = hi >> 16, f2 = mid >> 16, f3 = lo >> 16;
  CellPath p{};
  p.w[0] = kStepWeights[16 - f1];
  p.w[1] = kStepWeights[f1 - f2];
  p.w[2] = kStepWeights[f2 - f3];
  p.w[3] = kStepWeights[f3];
  p.step[0] = 0;
  p.step[1] = hi & 0xFFFF;
  p.step[2] = (hi & 0xFFFF) + (mid & 0xFFFF);
  p.step[3] = kStepRed + kStepGreen + kStepBlue;
  p.d = p.w[0] + p.w[1] + p.w[2] + p.w[3];
  return p;
}

// The interpolation divides by multiplying: every rounded sum n is below 2^16, the
// reciprocal exceeds 2^24 / d by less than 1, so n * reciprocal / 2^24 exceeds
// n / d by less than 1 / 256, short of the 1 / d to the next integer: the shifted
// product is n / d exactly for every divisor 226..229.
inline constexpr int kReciprocalShift = 24;
constexpr uint32_t divisorReciprocal(uint32_t d) {
  return ((uint32_t{1} << kReciprocalShift) + d - 1) / d;
}

constexpr uint16_t cornerStep(int corner) {
  return static_cast<uint16_t>(((corner & kCornerRed) ? 289 : 0) +
                               ((corner & kCornerGreen) ? 17 : 0) +
                               ((corner & kCornerBlue) ? 1 : 0));
}

}  // namespace qv
