#pragma once
// Decoding a unit-coded row back to its bytes, as the printer reads it.
#include <cstdint>
#include <span>

#include "compress/decode_result.h"
#include "compress/unit_coder.h"

namespace qv {

// Decodes coded into row (row.size() is the row length E). The codes must
// give exactly the row's N units and be used up; a truncated operand, a count
// past the row's end, non-zero fill bits after a literal, non-zero unit bits
// beyond the row's last byte and left-over bytes are errors. The offset is
// that of the failing code's control byte, of the byte holding stray bits, or
// of the first left-over byte. After an error the row holds partial output.
DecodeResult decodeUnitRow(std::span<const uint8_t> coded, std::span<uint8_t> row,
                           const UnitCoderParams& params);

}  // namespace qv
