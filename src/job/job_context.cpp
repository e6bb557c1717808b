/*
 * Binds a job's output to a stdio stream or byte sink.
 */
#include "job/job_context.h"

namespace qv {

JobContext::JobContext(std::FILE* output) : out(output) {}
JobContext::JobContext(ByteSink& output) : out(output) {}

}  // namespace qv
