#pragma once
#include "output/device_context.h"

namespace qv {

struct BandRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// Converts, halftones and codes every row of the band and sends each plane's
// inked rows in image blocks; opens the page's image at its first band.
void renderBand(DeviceContext& device, const BandDescriptor& band, const BandRect& pageRect,
                const BandRect& bufferRect);

}  // namespace qv
