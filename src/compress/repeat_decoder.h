#pragma once
// Unpacking repeat-coded bytes back into level codes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "compress/decode_result.h"

namespace qv {

// Unpacks packed into codes and sets codeCount to the number of level codes.
// Errors: a byte below 0x10 that is not a repeat code (03 07 09 0B 0D 0F), a
// truncated code, a rebuilt byte below 0x10, a count beyond what one match
// can cover, and codes that would not fit in codes. The offset is that of the
// failing code or byte.
DecodeResult unpackRepeats(std::span<const uint8_t> packed, std::span<uint8_t> codes,
                           std::size_t& codeCount);

}  // namespace qv
