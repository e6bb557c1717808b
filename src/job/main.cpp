// ppmtoqvpdl: binary PPM pages in, a complete printer job out.
#include <cstdio>

#include "job/command_line.h"
#include "job/process_setup.h"

int main(int argc, char** argv) {
  qv::setUpFilterProcess();
  // Whole image blocks go out in one write each; a larger buffer saves calls.
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  qv::JobContext job(stdout);
  const int status = qv::runFilter(argc, argv, job);
  std::fflush(stdout);
  return status;
}
