#pragma once
// What comes before the binary stream: the UEL, the PJL lines up to the one
// that enters the language, and the stream header line.
#include <cstddef>
#include <cstdint>
#include <span>

#include "inspect/job_reader.h"

namespace qv {

// The UEL (ESC %-12345X) starts at `at`.
bool atUel(std::span<const uint8_t> job, std::size_t at);

// Reads the UEL and the PJL lines into info; pos ends after the line that
// enters the language.
bool readPjlHeader(std::span<const uint8_t> job, JobInfo& info, std::size_t& pos,
                   InspectError& error, const InspectOptions& options);

// Reads the stream header line at pos; pos ends after its LF.
bool readStreamHeader(std::span<const uint8_t> job, JobInfo& info, std::size_t& pos,
                      InspectError& error, const InspectOptions& options);

}  // namespace qv
