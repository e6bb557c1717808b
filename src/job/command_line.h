#pragma once
// Start-up: the command line, the settings, the table directory, then the job.
#include <string>

#include "job/job_context.h"

namespace qv {

// 0, or the reported code 1 (input file cannot be opened) or 2 (invalid option).
int parseCommandLine(int argc, char** argv, JobSettings& settings);
// readSettingsFile, then translateSettings; 0 or the first non-zero result.
int loadSettings(JobContext& job, JobSettings& settings);
// "/usr/local/Quorvel/Printer/" + model + "/inf/lut/". The model is one path
// component only: a name with "/" or one that is "." or ".." is left out of the
// path, so that a settings file cannot point the cache lookup elsewhere.
std::string buildTableDirectory(const char* modelName);

// The whole filter: returns the exit status.
int runFilter(int argc, char** argv, JobContext& job);

}  // namespace qv
