#pragma once
#include "output/device_context.h"

namespace qv {

// The page's sheet (tray, size, media, sides), BeginPage and the page origin.
void writePageBegin(DeviceContext& device);
// Closes the page's image, writes its copy count and EndPage, flushes.
void writePageEnd(DeviceContext& device);

// The copy count a page carries: 1 whenever the filter prints the copies itself
// or the printer collates, else the Copies setting.
uint16_t pageCopyCount(const DeviceContext& device);

}  // namespace qv
