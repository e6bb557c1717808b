#include "job/job_context.h"

#include "job/copies.h"

namespace qv {

JobContext::JobContext(std::FILE* output) : out(output) {}
JobContext::JobContext(ByteSink& output) : out(output) {}

// Whatever way the job ended, a page's temporary copy of the user's pixels goes.
JobContext::~JobContext() {
  removeTempFile(*this);
}

}  // namespace qv
