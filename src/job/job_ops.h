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

// The page's orientation bits (0x01 announced as turned, 0x02 rows bottom-up)
// for the page the device begins next.
uint8_t pageOrientationBits(const PrintParams& params, const DeviceContext& device);

// Worker threads that render a job's rows: QVPDL_THREADS says how many threads
// run (1: the job's own thread alone); by default the processors the process
// may run on, at most kMaxRenderThreads, each started only while a processor
// is idle (renderThreadsFixed false), so that many jobs at once share the
// cores rather than fight over them.
inline constexpr int kMaxRenderThreads = 16;
int renderWorkerCount();
bool renderThreadsFixed();

}  // namespace qv
