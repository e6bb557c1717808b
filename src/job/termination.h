#pragma once
// SIGTERM (and SIGINT or SIGHUP alike) while a page copy is in progress ends the
// job with a fixed sequence of bytes. The handler only records the request; the page and band loops
// act on it at their safe points, where no output or allocation is half done.

namespace qv {

// Handled from the start of a page copy to its end: installed without SA_RESTART,
// so a read blocked on a slow input returns and the loop gets to look.
void handleTermination();
void ignoreTermination();
bool terminationRequested();
// For tests: forget an earlier request.
void clearTerminationRequest();

}  // namespace qv
