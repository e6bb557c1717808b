#include "output/band_renderer.h"

namespace qv {

// PLACEHOLDER until the band renderer lands: writes nothing.
int renderBand(DeviceContext&, const BandDescriptor&, const BandRect&, const BandRect& bufferRect,
               int) {
  return bufferRect.bottom - bufferRect.top;
}

}  // namespace qv
