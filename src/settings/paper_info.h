#pragma once
#include "settings/job_settings.h"

namespace qv {

// Finds the printable size of the paper named by the current PageSize in the
// paper-information file. 0 with printWidth and printHeight set, or 1, 6 or 7
// (each reported with the path or the paper name).
int readPaperInfo(const char* path, const SettingsTable& table, JobSettings& settings);

// The same from the family's built-in printable sizes, which the shipped
// paper-information file also holds, for front ends that have no such file.
// 0, or 7 (reported with the paper name).
int builtInPaperInfo(const SettingsTable& table, JobSettings& settings);

}  // namespace qv
