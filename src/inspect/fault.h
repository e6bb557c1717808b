#pragma once
// Every check of the reader ends in `return fail(error, offset, what)`: the
// job's first fault is recorded and reading stops there.
#include <cstddef>
#include <string>
#include <utility>

#include "inspect/job_reader.h"

namespace qv {

inline bool fail(InspectError& error, std::size_t offset, std::string what) {
  error.offset = offset;
  error.what = std::move(what);
  return false;
}

}  // namespace qv
