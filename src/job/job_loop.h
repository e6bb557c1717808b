#pragma once
// The job and page loop: every page of the input, every pass over it and every
// band of it go through the job operations.
#include "job/job_context.h"

namespace qv {

// 0 when at least one page header was read, 1 when none was or the job could not
// be set up, or the code of selectJobOps.
int runJob(JobContext& job, const JobSettings& settings);

// 0 when the printer name belongs to a known family (every name does).
int checkPrinterModel(JobContext& job, const char* printerName);
int selectJobOps(JobContext& job);
void clearJobOps(JobContext& job);
int allocateJobRecords(JobContext& job, JobState& state);
void freeJobRecords(JobContext& job, JobState& state);

int16_t beginPageCopy(JobContext& job, const JobSettings& settings, int sequence, JobState& state);
int16_t readPageBands(JobContext& job, const JobSettings& settings, JobState& state);
int16_t finishPageCopy(JobContext& job, const JobSettings& settings, JobState& state);

// kTerminationPadBytes zero bytes: whatever a cut-off image block still expects
// is filled.
void padOutput(JobContext& job);

// Status of the page loops once the termination sequence has run.
inline constexpr int16_t kTerminated = -100;
// Status of the page loops once the output has failed and the job was given up.
inline constexpr int16_t kWriteFailed = -101;

}  // namespace qv
