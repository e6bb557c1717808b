#pragma once
// The rows of a page's planes: every block's coded rows decoded, each row's ink
// counted, the rows stored where someone will look at them, and the page's
// figures when it ends.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "inspect/image_block.h"
#include "inspect/job_reader.h"
#include "inspect/page_checks.h"

namespace qv {

class PlaneStore {
 public:
  // store: keep the decoded rows in the page's planes; without, each row is
  // decoded, checked and counted, then forgotten.
  PlaneStore(bool store, uint64_t maxPageBytes) : store_(store), maxPageBytes_(maxPageBytes) {}

  // Decodes the rows of a block whose framing is checked (layout) into its
  // plane of the page. `at` is the embedded data's offset, base that of the
  // block's first byte.
  bool addBlock(PageInfo& page, const BlockRequest& block, const BlockLayout& layout,
                std::size_t at, std::size_t base, InspectError& error);

  // At the page's end: its planes' rows in page order, the rows its image
  // reaches and every plane's coverage.
  void endPage(PageInfo& page);

  // Puts the planes of a page the job ends inside in page order, so that what
  // was read of it can be looked at.
  void abandonPage(PageInfo& page);

 private:
  bool reach(const PageInfo& page, int plane, uint32_t end, std::size_t at, InspectError& error);
  void forgetPage();
  uint64_t* givenBits(int plane);

  bool store_;
  uint64_t maxPageBytes_;
  // One bit per page row and plane for the rows given so far on this page:
  // a row given twice is found at the cost of the block's own rows, wherever
  // they lie. Made at the job's first block and cleared block by block.
  std::vector<uint64_t> given_;
  std::vector<BlockRequest> pageBlocks_;         // this page's blocks, to clear their bits
  std::array<uint32_t, kPlaneCount> reached_{};  // one past each plane's last row given
  std::vector<uint8_t> scratch_;                 // the row being decoded, when not stored
};

}  // namespace qv
