#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "color/interp_weights.h"

namespace qv {
namespace {

using Corners = std::array<int, 8>;  // 000, 010, 001, 011, 100, 110, 101, 111

struct WeightCase {
  int fR, fG, fB;
  int d;
  Corners w;
};

TEST(InterpWeights, WorkedExamples) {
  const WeightCase cases[] = {
      {12, 8, 4, 228, {57, 0, 0, 0, 57, 57, 0, 57}},
      {9, 3, 5, 228, {100, 0, 0, 0, 57, 0, 28, 43}},
      {0, 0, 1, 227, {213, 0, 14, 0, 0, 0, 0, 0}},
      {0, 0, 0, 228, {228, 0, 0, 0, 0, 0, 0, 0}},
      {16, 0, 0, 228, {0, 0, 0, 0, 228, 0, 0, 0}},
      {16, 16, 16, 228, {0, 0, 0, 0, 0, 0, 0, 228}},
      // Green largest, then blue, then red: 000, 010, 011, 111.
      {2, 10, 5, 227, {85, 71, 0, 43, 0, 0, 0, 28}},
  };
  for (const WeightCase& c : cases) {
    const WeightEntry& e = kWeights[weightIndex(c.fR, c.fG, c.fB)];
    SCOPED_TRACE(testing::Message() << c.fR << "," << c.fG << "," << c.fB);
    EXPECT_EQ(e.d, c.d);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(e.w[i], c.w[i]) << "corner " << i;
  }
}

TEST(InterpWeights, StepWeightsRoundDeltaTimes128Over9) {
  const int expected[17] = {0,   14,  28,  43,  57,  71,  85,  100, 114,
                            128, 142, 156, 171, 185, 199, 213, 228};
  for (int delta = 0; delta <= 16; ++delta) EXPECT_EQ(stepWeight(delta), expected[delta]);
}

// Over the whole table: the divisor is the weight sum in 226..229, at most four
// corners carry weight, and the corner list used by the interpolation agrees.
TEST(InterpWeights, EveryEntryFollowsTheRule) {
  for (int fB = 0; fB <= 16; ++fB) {
    for (int fG = 0; fG <= 16; ++fG) {
      for (int fR = 0; fR <= 16; ++fR) {
        const int i = weightIndex(fR, fG, fB);
        const WeightEntry& e = kWeights[i];
        int sum = 0;
        int nonZero = 0;
        for (int w : e.w) {
          sum += w;
          nonZero += w != 0;
        }
        ASSERT_EQ(sum, e.d);
        ASSERT_GE(e.d, 226);
        ASSERT_LE(e.d, 229);
        ASSERT_LE(nonZero, 4);
        // The weight on the far corner 111 is W of the smallest fraction.
        ASSERT_EQ(e.w[7], stepWeight(std::min({fR, fG, fB})));
        // The path the interpolation computes puts the same weight on every corner.
        const CellPath path = cellPath(fR, fG, fB);
        ASSERT_EQ(path.d, e.d);
        std::array<uint32_t, 8> onCorner{};
        for (int j = 0; j < 4; ++j) {
          const uint32_t step = path.step[j];
          const int corner = (step / 289 ? kCornerRed : 0) | (step / 17 % 17 ? kCornerGreen : 0) |
                             (step % 17 ? kCornerBlue : 0);
          ASSERT_EQ(step, cornerStep(corner)) << "corner " << j;
          onCorner[corner] += path.w[j];
        }
        for (int corner = 0; corner < 8; ++corner) ASSERT_EQ(onCorner[corner], e.w[corner]);
      }
    }
  }
}

// The interpolation divides every rounded sum (below 2^16) by multiplying with the
// divisor's reciprocal: exact for every numerator and every divisor in the table.
TEST(InterpWeights, ReciprocalDivisionIsExact) {
  for (uint32_t d = 226; d <= 229; ++d) {
    const uint64_t m = divisorReciprocal(d);
    for (uint32_t n = 0; n < 65536; ++n) {
      ASSERT_EQ((n * m) >> kReciprocalShift, n / d) << n << " / " << d;
    }
  }
}

}  // namespace
}  // namespace qv
