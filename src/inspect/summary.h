#pragma once
// The inspector's reports of a checked job: a short text for people and JSON
// for scripts and tests.
#include <string>

#include "inspect/job_reader.h"

namespace qv {

// The PJL settings, then per page its sheet, copy count and image, and per
// plane its blocks, inked rows and ink coverage.
std::string formatSummary(const JobInfo& job);

// The same as one JSON object.
std::string formatJson(const JobInfo& job);

}  // namespace qv
