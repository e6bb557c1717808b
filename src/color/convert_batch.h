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

// Whether this processor converts eight colours at a time (AVX2).
bool convertsEightAtATime();

// Converts count pixels (three bytes each) one by one into their C, M, Y and K
// bytes, as convertColors converts their colours: sixteen at a time where the
// processor has AVX-512 with byte permutes, else eight at a time. False, with
// nothing written, where the processor lacks AVX2.
bool convertPixels(const uint8_t* grid, uint32_t blackPoint, const uint8_t* pixels, int count,
                   uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k);

// The same by one way, for the tests that hold the ways against each other:
// false, with nothing written, where the processor lacks it.
enum class PixelKernel { kEight, kSixteen };
bool convertPixelsWith(PixelKernel kernel, const uint8_t* grid, uint32_t blackPoint,
                       const uint8_t* pixels, int count, uint8_t* c, uint8_t* m, uint8_t* y,
                       uint8_t* k);

// Of the eight pixels (three bytes each) at pixels, the leading ones that are
// runs of one pixel (each differs from the pixel after it), 0 to 8, with their
// colours packed into colors as convertColors takes them. Reads 36 bytes. 0
// where the processor lacks AVX2: the caller then finds the runs one by one.
int singlePixelRuns(const uint8_t* pixels, uint32_t* colors);

// The words convertColors made, split into their C, M, Y and K bytes.
void splitWords(const uint32_t* words, int count, uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k);

}  // namespace qv
