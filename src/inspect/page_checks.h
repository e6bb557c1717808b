#pragma once
// The checks of the operators that set up the session, a page, its image and
// each block, on the attributes gathered before them. Each check either fills
// what it read into the job's figures, or fails before changing anything.
#include <cstddef>
#include <cstdint>
#include <span>

#include "inspect/job_reader.h"
#include "inspect/stream_tokens.h"

namespace qv {

using Attributes = std::span<const Attribute>;

// StartLine and BlockHeight are 16-bit, so no block passes this page row.
inline constexpr uint32_t kMaxPageRows = 65536;

// A ReadImage whose embedded data is still to come.
struct BlockRequest {
  int plane = 0;
  uint32_t start = 0;  // first page row
  uint32_t rows = 0;
};

// BeginSession: the measure and its units.
bool checkSession(Attributes attrs, JobInfo& info, InspectError& error);
// OpenDataSource: the default source, low byte first.
bool checkDataSource(Attributes attrs, JobInfo& info, InspectError& error);
// BeginPage at `at`: the sheet, its sides and media, read into a fresh page.
bool checkPage(Attributes attrs, std::size_t at, PageInfo& page, InspectError& error);
// BeginImage at `at`: the image's depth, size and plane table, within the
// limit on a page's planes.
bool checkImage(Attributes attrs, std::size_t at, uint64_t maxPageBytes, PageInfo& page,
                InspectError& error);
// ReadImage at `at`: the plane and page rows of the block that follows.
bool checkBlockRequest(Attributes attrs, std::size_t at, const PageInfo& page, BlockRequest& block,
                       InspectError& error);

}  // namespace qv
