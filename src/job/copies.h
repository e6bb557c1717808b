#pragma once
// Uncollated copies, printed by the filter itself from a temporary file per page
// (on two sides, per sheet), and the blank-page test.
#include <cstddef>
#include <string>

#include "job/job_context.h"

namespace qv {

// A new file created exclusively with permission 0600 in "TMPDIR" or "/tmp", named
// by the time of day; its descriptor, or -1. path receives the name.
int createTempFile(std::string& path);

// Before the first pass over a page, or over the pages of a sheet: create
// their file (a failure is reported and the pass goes on without one). Before
// later passes: rewind it.
void prepareTempFile(JobContext& job);
// Records rows just read from the input; a short write is reported and the file
// given up, and the rows still print.
void recordBand(JobContext& job, const uint8_t* rows, std::size_t length);
// Reads the next rows from the file at a later pass: 0, or 1 when there is no
// file or it cannot be read (the latter reported).
int playBackBand(JobContext& job, uint8_t* rows, std::size_t length);

// 1 when blank-page skip is on and the page is white in every byte.
int isBlankPage(JobContext& job, const JobSettings& settings, JobState& state);

}  // namespace qv
