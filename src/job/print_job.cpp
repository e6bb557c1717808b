/*
 * The paper size is checked first, so a refused job returns before its table path is built or a
 * page is read.
 */
#include "job/print_job.h"

#include <cstring>

#include "job/job_loop.h"
#include "settings/print_params.h"

namespace qv {

int printJob(JobContext& job, const JobSettings& settings) {
  if (int result = checkPrintableSize(job.settings, settings)) return result;
  job.tableDirectory = buildTableDirectory(settings.modelName);
  return static_cast<int16_t>(runJob(job, settings));
}

std::string buildTableDirectory(const char* modelName) {
  // A refused name gives the same path as an empty one: "/usr/local/Quorvel/Printer//inf/lut/".
  const bool oneComponent = !std::strchr(modelName, '/') && std::strcmp(modelName, ".") != 0 &&
                            std::strcmp(modelName, "..") != 0;
  std::string path = "/usr/local/Quorvel/Printer/";
  if (oneComponent) path += modelName;
  path += "/inf/";
  path += "lut/";
  return path;
}

}  // namespace qv
