#pragma once
// The repeat coder: the second pass of the level coder. It replaces short
// periodic structure in a sequence of level codes (all 0x10 or more) with the
// codes 03, 07, 09, 0B, 0D and 0F and copies every other byte unchanged.
#include <cstdint>

namespace qv {

// The repeat codes.
inline constexpr uint8_t kByteRunCode = 0x03;            // a, n >= 6
inline constexpr uint8_t kPairRepeatCode = 0x07;         // a b, n >= 5
inline constexpr uint8_t kFixedFirstPairsCode = 0x09;    // a ?, n >= 4
inline constexpr uint8_t kFixedFirstTriplesCode = 0x0B;  // a ? ?, n >= 4
inline constexpr uint8_t kFixedPairTriplesCode = 0x0D;   // a b ?, n >= 3
inline constexpr uint8_t kTripleRepeatCode = 0x0F;       // a b c, n >= 3

// Outside a match the coder looks at this many codes at a time.
inline constexpr uint32_t kRepeatWindow = 12;
// A match ends once the bytes it covers reach this many.
inline constexpr uint32_t kRepeatWindowLimit = 1024;

// Packs count level codes into out (never more than count bytes) and adds
// every byte written to *checksum. Returns the number of bytes written.
uint32_t packRepeats(const uint8_t* codes, uint32_t count, uint8_t* out, uint8_t* checksum);

}  // namespace qv
