#pragma once
// Start-up: the command line, the settings, the table directory, then the job.
#include <string>

#include "job/job_context.h"
#include "job/ppm_reader.h"
#include "job/print_job.h"

namespace qv {

// 0, or the reported code 1 (input file cannot be opened) or 2 (invalid option).
// The pages come from pages, which reads the input file if one is named.
int parseCommandLine(int argc, char** argv, JobSettings& settings, PpmSource& pages);
// readSettingsFile, then translateSettings; 0 or the first non-zero result.
int loadSettings(JobContext& job, JobSettings& settings);

// The whole filter: returns the exit status.
int runFilter(int argc, char** argv, JobContext& job);

}  // namespace qv
