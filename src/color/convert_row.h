#pragma once
// RGB rows to runs of CMYK (or K alone for a monochrome job) through the loaded
// colour table, with the job's saturation, tone and colour-key adjustments.
#include <cstdint>

#include "color/color_params.h"

namespace qv {

// Converts one row of pixelCount pixels, pixelStride bytes apart, into one entry per
// run of identical input pixels: c, m, y, k values and a run length each (only k for
// a monochrome job). Every array needs room for pixelCount entries; the row holds
// at most 65535 pixels, because runs are never split. Returns 0 and a run count of
// 0, writing nothing else, when every pixel is white; 1 otherwise.
int convertRow(const ColorParams& cp, const uint8_t* pixels, int pixelCount, int pixelStride,
               uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k, uint16_t* runs, int* runCount);

// Whether convertRowPixels converts rows with these parameters: plain colour
// (no adjustment), on a processor that converts eight colours at a time.
bool convertsPixelByPixel(const ColorParams& cp);

// convertRow with every pixel a run of its own: the same values, one per pixel,
// three-byte pixels side by side. For a halftoner whose dots depend on each
// pixel alone: in a photo nearly every run is one pixel long, and finding the
// runs costs more than the few it saves. Needs convertsPixelByPixel.
int convertRowPixels(const ColorParams& cp, const uint8_t* pixels, int pixelCount, uint8_t* c,
                     uint8_t* m, uint8_t* y, uint8_t* k, uint16_t* runs, int* runCount);

// The single steps, for the tests and for whoever needs one pixel converted.
// v holds R, G, B and is changed in place.
void saturatePixel(int16_t saturation, int v[3]);
void tonePixel(const ColorParams& cp, int v[3]);
// Tetrahedral interpolation of a non-neutral pixel in the loaded grid: C, M, Y, K.
void interpolatePixel(const uint8_t* grid, int r, int g, int b, uint8_t out[4]);
int grayLevel(int r, int g, int b);

}  // namespace qv
