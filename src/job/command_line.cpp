/*
 * Runs the filter in three steps, stopping at the first non-zero result, which becomes the exit
 * status. The settings point at the page source on runFilter's stack, so it lives until printJob
 * returns.
 */
#include "job/command_line.h"

#include <cstdio>
#include <cstring>

#include "job/job_loop.h"
#include "settings/print_params.h"
#include "settings/report_error.h"

namespace qv {

int parseCommandLine(int argc, char** argv, JobSettings& settings, PpmSource& pages) {
  settings.input = &pages;
  settings.paperInfoPath = nullptr;
  settings.settingsPath = nullptr;
  bool inputNamed = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-pi") == 0 || std::strcmp(arg, "-rc") == 0) {
      // The second letter picks the field: "-pi a -rc b" gives paperInfoPath a, settingsPath b.
      const char*& path = arg[1] == 'p' ? settings.paperInfoPath : settings.settingsPath;
      path = i + 1 < argc ? argv[++i] : nullptr;  // an option without a value counts as missing
      continue;
    }
    // Only one input file is accepted; a second plain argument ends here.
    if (inputNamed) return reportError(Error::kInvalidOption, arg);
    if (!pages.open(arg)) return reportError(Error::kCannotOpen, arg);
    inputNamed = true;
  }
  // Checked after the loop, so the two required options may come in either order.
  if (!settings.settingsPath || !settings.paperInfoPath) return reportError(Error::kInvalidOption);
  return Error::kNone;
}

int loadSettings(JobContext& job, JobSettings& settings) {
  if (int result = readSettingsFile(settings.settingsPath, job.settings)) return result;
  return translateSettings(job.settings, settings);
}

int runFilter(int argc, char** argv, JobContext& job) {
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  PpmSource pages;
  JobSettings settings;
  if (int result = parseCommandLine(argc, argv, settings, pages)) return result;
  if (int result = loadSettings(job, settings)) return result;
  return printJob(job, settings);
}

}  // namespace qv
