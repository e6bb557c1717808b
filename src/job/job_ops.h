#pragma once
// The job operations of printer family 5, the one family the filter knows.
#include "job/job_context.h"

namespace qv {

int16_t startJob(JobContext& job, const JobSettings& settings, JobState& state);
int16_t endJob(JobContext& job);
int16_t startPage(JobContext& job, const JobSettings& settings, JobState& state);
int16_t endPage(JobContext& job, const JobSettings& settings, JobState& state);
int16_t printBand(JobContext& job, const JobSettings& settings, JobState& state);

// Dither mode: bit 0 the fine resolution, bit 1 toner save.
int ditherMode(const PrintParams& params);

}  // namespace qv
