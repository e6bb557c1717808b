#pragma once
// The rows of a page's planes: every block's coded rows decoded into the
// plane, each row's ink counted, and the page's figures when it ends.
#include <cstddef>
#include <cstdint>

#include "inspect/image_block.h"
#include "inspect/job_reader.h"
#include "inspect/page_checks.h"

namespace qv {

// Decodes the rows of a block whose framing is checked (layout) into its plane
// of the page, keeping the page's planes within maxPageBytes. `at` is the
// embedded data's offset, base that of the block's first byte.
bool decodeBlockRows(PageInfo& page, const BlockRequest& block, const BlockLayout& layout,
                     std::size_t at, std::size_t base, uint64_t maxPageBytes, InspectError& error);

// At the page's end: the rows its image reaches and every plane's coverage.
void finishPage(PageInfo& page);

// Frees the page's decoded rows; the figures stay.
void dropPlanes(PageInfo& page);

}  // namespace qv
