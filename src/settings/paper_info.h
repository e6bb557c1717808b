#pragma once
#include "settings/job_settings.h"

namespace qv {

// Finds the printable size of the paper named by the current PageSize in the
// paper-information file. 0 with printWidth and printHeight set, or 1, 6 or 7
// (each reported with the path or the paper name).
int readPaperInfo(const char* path, const SettingsTable& table, JobSettings& settings);

}  // namespace qv
