#pragma once
// The level codes of 4-bit rows, shared by the level coder and its decoder. A
// code byte stands for one reduced row byte, a run of up to 8 bytes 00 or FF, or
// a short run of 00 or FF with the byte after it; the low bits carry the counts
// and nibbles (bits from 7 to 0; h and l are nibbles, z and f counts of 00 and FF).
#include <cstdint>

namespace qv::levelcode {

inline constexpr uint8_t kZeros = 0x10;        // 0001 0zzz  zzz + 1 bytes 00
inline constexpr uint8_t kOnes = 0x18;         // 0001 1fff  fff + 1 bytes FF
inline constexpr uint8_t kZerosThenHF = 0x20;  // 0010 zhhh  z + 1 bytes 00, then (h, F); hhh 7: FF
inline constexpr uint8_t kZerosThen0L = 0x30;  // 0011 zlll  z + 1 bytes 00, then (0, l); lll 7: 0F
inline constexpr uint8_t kByte = 0x40;         // 01hh hlll  (h, l); lll 7: (h, F)
inline constexpr uint8_t kOnesThenH0 = 0x80;   // 100f fhhh  ff + 1 bytes FF, then (h, 0); hhh 0: 00
inline constexpr uint8_t kZerosThenH0 = 0xA0;  // 101z zhhh  zz bytes 00, then (h, 0); hhh 7: F0
inline constexpr uint8_t kOnesThenFL = 0xC0;   // 110f flll  ff bytes FF, then (F, l)
inline constexpr uint8_t kOnesThenHF = 0xE0;   // 111f fhhh  ff + 1 bytes FF, then (h, F)

// The low three bits at 7 pick the byte with a nibble F (or FF, 0F, F0).
inline constexpr uint8_t kWithF = 7;
// F0 with no bytes 00 before it is written as (F, 0): this code never occurs.
inline constexpr uint8_t kNever = kZerosThenH0 | kWithF;
// Level codes are kZeros or more; the repeat coder takes the bytes below.
inline constexpr uint8_t kLowest = kZeros;

}  // namespace qv::levelcode
