#pragma once
// Start-up: the command line, the settings, the table directory, then the job.
#include <string>

#include "job/job_context.h"
#include "job/ppm_reader.h"

namespace qv {

// 0, or the reported code 1 (input file cannot be opened) or 2 (invalid option).
// The pages come from pages, which reads the input file if one is named.
int parseCommandLine(int argc, char** argv, JobSettings& settings, PpmSource& pages);
// readSettingsFile, then translateSettings; 0 or the first non-zero result.
int loadSettings(JobContext& job, JobSettings& settings);
// "/usr/local/Quorvel/Printer/" + model + "/inf/lut/". The model is one path
// component only: a name with "/" or one that is "." or ".." is left out of the
// path, so that a settings file cannot point the cache lookup elsewhere.
std::string buildTableDirectory(const char* modelName);

// Prints the job of translated settings from settings.input: refuses a
// printable size the printer cannot take (code 12), then runs every page
// through the job operations. Returns the exit status.
int printJob(JobContext& job, const JobSettings& settings);

// The whole filter: returns the exit status.
int runFilter(int argc, char** argv, JobContext& job);

}  // namespace qv
