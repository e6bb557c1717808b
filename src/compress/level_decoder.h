#pragma once
// Decoding level-coded rows back to reduced row bytes.
#include <cstdint>
#include <span>

#include "compress/decode_result.h"

namespace qv {

// Decodes level codes into row; they must give exactly row.size() bytes.
// Errors: a byte below 0x10, the code A7, a code running past the row's end,
// codes ending before it (offset codes.size()).
DecodeResult decodeLevels(std::span<const uint8_t> codes, std::span<uint8_t> row);

// Both passes: unpacks the repeat codes and decodes the level codes. Offsets
// point into coded: a level code's fault is reported at the byte it came from.
DecodeResult decodeLevelRow(std::span<const uint8_t> coded, std::span<uint8_t> row);

}  // namespace qv
