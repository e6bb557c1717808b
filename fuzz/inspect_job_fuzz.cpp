// inspectJob over arbitrary bytes, keeping no page's planes. It must come back
// (no crash, hang or unbounded allocation) and, for a job it refuses, say what
// the fault is and where, inside the job.
#include <cstdint>

#include "fuzz_support.h"
#include "inspect/job_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  qv::JobInfo info;
  qv::InspectError error;
  qv::InspectOptions options;
  options.keepPlanes = false;
  if (qv::inspectJob({data, size}, info, error, options)) return 0;
  QV_FUZZ_CHECK(!error.what.empty(), "a job refused without a fault");
  QV_FUZZ_CHECK(error.offset <= size, "fault at byte %zu of %zu", error.offset, size);
  return 0;
}
