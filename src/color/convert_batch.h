#pragma once
// The plain colour conversion of many pixels at once: each colour, packed as
// R | G << 8 | B << 16, becomes C | M << 8 | Y << 16 | K << 24 by the
// tetrahedral interpolation in the grid, white giving 0 and black the job's
// black point. Processors with AVX2 convert eight colours at a time; every
// other takes them one by one, with the same result to the bit.
#include <cstdint>

namespace qv {

void convertColors(const uint8_t* grid, uint32_t blackPoint, const uint32_t* colors, int count,
                   uint32_t* words);

// The two ways, for the tests that hold them against each other.
void convertColorsOneByOne(const uint8_t* grid, uint32_t blackPoint, const uint32_t* colors,
                           int count, uint32_t* words);
// false where the processor lacks AVX2 (nothing is written then).
bool convertColorsEightAtATime(const uint8_t* grid, uint32_t blackPoint, const uint32_t* colors,
                               int count, uint32_t* words);

}  // namespace qv
