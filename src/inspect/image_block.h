#pragma once
// The image block carried after ReadImage: a big-endian header, one entry per
// coded row (length, bytes, zero padding to a multiple of 4, the length again),
// a 00 00 terminator and a checksum byte that makes the block sum to 0 mod 256.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "inspect/job_reader.h"
#include "output/image_format.h"

namespace qv {

struct BlockHeader {
  uint8_t reserved = 0;
  uint8_t codingScheme = 0;
  uint8_t codingPeriod = 0;
  uint8_t codingUnitBits = 0;
  uint16_t planeRowBytes = 0;
  uint16_t rowCount = 0;
  uint32_t blockLength = 0;
  uint16_t reserved2 = 0;
};

struct BlockRow {
  std::size_t offset = 0;  // of the row's coded bytes within the block
  std::span<const uint8_t> coded;
};

struct BlockLayout {
  BlockHeader header;
  std::vector<BlockRow> rows;
  uint8_t checksum = 0;  // the block's last byte
};

// What the block must say, from the image and the ReadImage attributes.
struct BlockExpect {
  uint8_t codingScheme = 0;
  uint8_t codingPeriod = 0;
  uint8_t codingUnitBits = 0;
  uint16_t planeRowBytes = 0;
  uint16_t rowCount = 0;
};

// The coding fields a plane's block carries at one bits-per-pixel setting.
BlockExpect expectedCoding(int plane, uint8_t bitsPerPixel);

// Reads and checks the block's framing: header fields (against expect when
// given), row entries, terminator and checksum. Offsets in error are base plus
// the offset within the block. The rows are not decoded.
bool readImageBlock(std::span<const uint8_t> block, std::size_t base, const BlockExpect* expect,
                    BlockLayout& layout, InspectError& error);

}  // namespace qv
