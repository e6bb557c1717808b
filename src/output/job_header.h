#pragma once
#include "output/device_context.h"

namespace qv {

// The UEL, the PJL lines, the language switch, the stream header and the opened
// session and data source. improveOutput is the current "QVImproveOutput" text,
// or nullptr.
void writeJobHeader(DeviceContext& device, const char* improveOutput);

// Closes the session once (a second call writes nothing) and flushes.
void writeJobTrailer(DeviceContext& device);

}  // namespace qv
