#pragma once
// What a filter process sets up before anything else, so that a spooler's odd
// start-up cannot turn into a lost or misdirected job.

namespace qv {

// Descriptors 0, 1 and 2 that are not open are opened on /dev/null, so that no
// file the filter opens can take their place; standard output read-only, so
// that writing the job there fails and is reported instead of vanishing.
// SIGPIPE is ignored: a reader that went away is a write error the filter
// reports, not a silent death.
void setUpFilterProcess();

}  // namespace qv
