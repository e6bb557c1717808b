/*
 * Checks the framing of one image block and notes where each row's coded bytes lie, without
 * decoding them. The size test comes first, then the fixed header fields are read and compared,
 * then a cursor walks the row entries up to the terminator, and the sum over the whole block comes
 * last. The first mismatch ends the reading with an offset into the job, and the layout then holds
 * only what was read before it.
 */
#include "inspect/image_block.h"

#include <string>

#include "inspect/byte_order.h"
#include "inspect/fault.h"

namespace qv {
namespace {

// The caller must have made sure that two bytes are there, as bigEndian does not test.
uint16_t be16(std::span<const uint8_t> b, std::size_t at) {
  return static_cast<uint16_t>(bigEndian(b, at, 2));
}

}  // namespace

// Fills only the three coding fields. planeRowBytes and rowCount stay 0, so the caller must set
// them before the result goes to readImageBlock. A bitsPerPixel other than 4 gets the one-bit
// coding.
BlockExpect expectedCoding(int plane, uint8_t bitsPerPixel) {
  const image::BlockCoding c = image::blockCoding(plane, bitsPerPixel == 4);
  BlockExpect e;
  e.codingScheme = c.scheme;
  e.codingPeriod = c.period;
  e.codingUnitBits = c.unitBits;
  return e;
}

bool readImageBlock(std::span<const uint8_t> block, std::size_t base, const BlockExpect* expect,
                    BlockLayout& layout, InspectError& error) {
  layout = BlockLayout{};
  const std::size_t size = block.size();
  // Must come before the header reads below, which index the block without further tests.
  if (size < image::kMinBlockBytes) {
    return fail(error, base,
                "image block of " + std::to_string(size) + " bytes is shorter than the " +
                    std::to_string(image::kMinBlockBytes) + " of an empty block");
  }
  BlockHeader& h = layout.header;
  h.reserved = block[0];
  h.codingScheme = block[image::kSchemeAt];
  h.codingPeriod = block[image::kPeriodAt];
  h.codingUnitBits = block[image::kUnitBitsAt];
  h.planeRowBytes = be16(block, image::kRowBytesAt);
  h.rowCount = be16(block, image::kRowCountAt);
  h.blockLength = bigEndian(block, image::kLengthAt, 4);
  h.reserved2 = be16(block, image::kLengthAt + 4);

  if (h.reserved != 0) {
    return fail(error, base, "image block byte 0 is " + std::to_string(h.reserved) + ", not 0");
  }
  // Without expect the coding fields and the row size are taken as they come; the tests outside
  // these branches still apply.
  if (expect) {
    if (h.codingScheme != expect->codingScheme) {
      return fail(error, base + image::kSchemeAt,
                  "codingScheme " + std::to_string(h.codingScheme) + " where the image needs " +
                      std::to_string(expect->codingScheme));
    }
    if (h.codingPeriod != expect->codingPeriod || h.codingUnitBits != expect->codingUnitBits) {
      return fail(error, base + image::kPeriodAt,
                  "codingPeriod/codingUnitBits " + std::to_string(h.codingPeriod) + "/" +
                      std::to_string(h.codingUnitBits) + " where the plane needs " +
                      std::to_string(expect->codingPeriod) + "/" +
                      std::to_string(expect->codingUnitBits));
    }
    if (h.planeRowBytes != expect->planeRowBytes) {
      return fail(error, base + image::kRowBytesAt,
                  "planeRowBytes " + std::to_string(h.planeRowBytes) + " where the image has " +
                      std::to_string(expect->planeRowBytes));
    }
  }
  if (h.rowCount == 0) return fail(error, base + image::kRowCountAt, "image block holds no rows");
  if (expect && h.rowCount != expect->rowCount) {
    return fail(error, base + image::kRowCountAt,
                "rowCount " + std::to_string(h.rowCount) + " differs from BlockHeight " +
                    std::to_string(expect->rowCount));
  }
  if (h.blockLength != size) {
    return fail(error, base + image::kLengthAt,
                "blockLength " + std::to_string(h.blockLength) +
                    " differs from the embedded data length " + std::to_string(size));
  }
  if (size > image::kBlockBytes) {
    return fail(error, base + image::kLengthAt,
                "image block of " + std::to_string(size) + " bytes exceeds " +
                    std::to_string(image::kBlockBytes));
  }
  if (h.reserved2 != 0)
    return fail(error, base + image::kLengthAt + 4, "image block bytes 12-13 are not 0");

  // The entries fill the bytes between the header and the terminator exactly.
  const std::size_t entriesEnd = size - image::kTrailerBytes;
  std::size_t pos = image::kHeaderBytes;
  // rowCount is a two-byte field, so this reserves at most 65535 entries however little data
  // follows.
  layout.rows.reserve(h.rowCount);
  for (uint32_t i = 0; i < h.rowCount; ++i) {
    if (pos + 2 > entriesEnd) {
      return fail(error, base + pos,
                  "row " + std::to_string(i) + " of " + std::to_string(h.rowCount) +
                      " starts past the block's rows");
    }
    const uint16_t n = be16(block, pos);
    // Rounds up to a multiple of 4. For n = 5 this gives (5 + 3) / 4 * 4 = 8: coded bytes at pos +
    // 2 to pos + 6, three padding bytes to pos + 9, the repeated length at pos + 10. For n = 0 the
    // entry is just its two lengths.
    const std::size_t padded = (std::size_t{n} + 3) / 4 * 4;
    if (pos + 4 + padded > entriesEnd) {
      return fail(error, base + pos,
                  "row " + std::to_string(i) + " of " + std::to_string(n) +
                      " coded bytes runs past the block's rows");
    }
    for (std::size_t k = pos + 2 + n; k < pos + 2 + padded; ++k) {
      if (block[k] != 0) {
        return fail(error, base + k, "row " + std::to_string(i) + " has non-zero padding");
      }
    }
    const uint16_t trailing = be16(block, pos + 2 + padded);
    if (trailing != n) {
      return fail(error, base + pos + 2 + padded,
                  "row " + std::to_string(i) + " ends with length " + std::to_string(trailing) +
                      ", begins with " + std::to_string(n));
    }
    // The span points into block, so the layout is usable only while the job's bytes live.
    layout.rows.push_back(BlockRow{pos + 2, block.subspan(pos + 2, n)});
    pos += padded + image::kEntryLengthBytes;
  }
  // An entry of length 0 also begins with 00 00, so the terminator cannot end the loop; rowCount
  // does, and the terminator is tested only here.
  if (block[pos] != 0 || block[pos + 1] != 0) {
    return fail(error, base + pos, "no 00 00 terminator after the block's last row");
  }
  if (pos != entriesEnd) {
    return fail(
        error, base + pos + 2,
        std::to_string(entriesEnd - pos) + " bytes between the terminator and the checksum");
  }
  // The checksum byte is part of the sum. If the other bytes add up to 1000, which is 232 modulo
  // 256, the last byte must be 24 to reach 1024.
  unsigned sum = 0;
  for (uint8_t b : block) sum += b;
  layout.checksum = block[size - 1];
  if (sum % 256 != 0) {
    return fail(error, base + size - 1,
                "block checksum is wrong: the block sums to " + std::to_string(sum % 256) +
                    " modulo 256, not 0");
  }
  return true;
}

}  // namespace qv
