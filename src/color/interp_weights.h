#pragma once
// Weights of the tetrahedral interpolation in the 17-point colour grid. A cell is
// split along the order of its three fractions: from corner 000 the path steps
// along the axis of the largest fraction, then the middle one, then the smallest,
// and the four corners on that path share the weight. The tables are built at
// compile time from the rule, so no weight is typed in by hand.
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

// The same weights as the interpolation walks them: only the corners whose weight
// is not zero, each with its distance in grid entries from the cell's corner 000.
// Sixteen bytes, so that an entry is found with a shift.
struct alignas(16) CornerList {
  uint8_t d;
  uint8_t count;                 // 1..4
  std::array<uint8_t, 4> w;      // non-zero weights
  std::array<uint16_t, 4> step;  // entry offset: r * 289 + g * 17 + b
};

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

inline constexpr std::array<CornerList, kWeightEntries> kCornerLists = [] {
  std::array<CornerList, kWeightEntries> t{};
  for (int i = 0; i < kWeightEntries; ++i) {
    CornerList& c = t[i];
    c.d = kWeights[i].d;
    for (int corner = 0; corner < 8; ++corner) {
      const uint8_t w = kWeights[i].w[corner];
      if (w == 0) continue;
      c.w[c.count] = w;
      c.step[c.count] = cornerStep(corner);
      ++c.count;
    }
  }
  return t;
}();

}  // namespace qv
