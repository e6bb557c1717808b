#pragma once
// How a front end prints a job with this library. Every front end (the PPM
// filter, the CUPS raster filter, the printer application) drives the same job
// operations in this order:
//
//   JobContext job(sink);           // the job's output: a FILE*, or a ByteSink
//                                   // the front end owns (a device's writes)
//   readSettingsFile(path, job.settings)                  // a settings file, or
//   buildSettings(job.settings, printer, {{key, value}, ...})   // pairs
//   JobSettings settings;
//   translateSettings(job.settings, settings, PaperInfo::kFile or kBuiltIn);
//   settings.input = &pages;        // a PageSource the front end owns, made
//                                   // for settings.printWidth x printHeight
//   status = printJob(job, settings);
//
// printJob returns the filter's exit status: 0 when at least one page was
// read, non-zero otherwise; messages go to standard error as they arise. The
// job context owns everything else a job needs (records, work areas, the page
// buffer, the temporary file of uncollated copies) and releases it when the job
// ends. A job context prints one job.
#include <string>

#include "job/job_context.h"

namespace qv {

// Refuses a printable size the printer cannot take (code 12, reported), then
// runs every page of settings.input through the job operations.
int printJob(JobContext& job, const JobSettings& settings);

// "/usr/local/Quorvel/Printer/" + model + "/inf/lut/". The model is one path
// component only: a name with "/" or one that is "." or ".." is left out of the
// path, so that a settings file cannot point the cache lookup elsewhere.
std::string buildTableDirectory(const char* modelName);

}  // namespace qv
