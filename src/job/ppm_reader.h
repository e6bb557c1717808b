#pragma once
// Binary PPM pages, one after the other. The printable size of the paper, not the
// header, says how many pixel bytes a page has.
#include <cstddef>
#include <cstdio>

#include "job/job_context.h"

namespace qv {

// 0: a header was read and the stream is at the first pixel byte; 1: the input
// ended before any byte of a header; -1: malformed, or ended inside the header.
int readPageHeader(std::FILE* input);

// 0 with pageBuffer set, or 1 (reported).
int allocPageBuffer(JobContext& job, std::size_t bytesPerRow, std::size_t rows);
void freePageBuffer(JobContext& job);

enum class BandRead { kComplete, kFailed, kInterrupted };

// Fills length bytes of pageBuffer from the input. A read that ends early keeps
// what it got and completes the band with white, so that no stale memory reaches
// the printer; one that delivers nothing fails. kInterrupted: a termination
// request arrived while the read waited.
BandRead readBand(JobContext& job, std::FILE* input, std::size_t length);

}  // namespace qv
