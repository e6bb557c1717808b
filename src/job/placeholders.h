#pragma once
// PLACEHOLDERS for the level patterns until the halftoning subsystem lands.
#include "job/job_context.h"

namespace qv {

// PLACEHOLDER: loads nothing and succeeds.
int loadJobDitherTables(JobContext& job, int mode, int isColor);
// PLACEHOLDER: frees nothing.
void freeJobDitherTables(JobContext& job);

}  // namespace qv
