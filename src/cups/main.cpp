// rastertoqvpdl: CUPS raster pages in, a complete printer job out.
#include <cstdio>

#include "cups/cups_messages.h"
#include "cups/raster_filter.h"

int main(int argc, char** argv) {
  // Whole image blocks go out in one write each; a larger buffer saves calls.
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  const qv::CupsMessages messages;
  return qv::runRasterFilter(argc, argv);
}
