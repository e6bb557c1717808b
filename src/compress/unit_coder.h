#pragma once
// The unit coder for 1-bit plane rows: the row's bit string is cut into units
// of unitBits bits and coded as runs of one unit, copies of the unit one period
// earlier, and literals.
#include <cstdint>

#include "compress/row_coder.h"

namespace qv {

struct UnitCoderParams {
  uint8_t unitBits;       // W, bits per unit
  uint8_t period;         // P, units between a unit and its predecessor
  uint16_t capacity;      // units the pending literal buffer holds
  uint8_t runCountBits;   // F, count field of the run control byte
  uint8_t runUnitBits;    // high unit bits in the run control byte (7 - F)
  uint8_t runValueBytes;  // low unit bytes after the run control byte
  friend constexpr bool operator==(const UnitCoderParams&, const UnitCoderParams&) = default;
};

inline constexpr UnitCoderParams kCyanUnitCoder{20, 2, 2048, 3, 4, 2};
inline constexpr UnitCoderParams kMagentaUnitCoder{10, 4, 4096, 5, 2, 1};
inline constexpr UnitCoderParams kYellowUnitCoder{12, 2, 4096, 3, 4, 1};
inline constexpr UnitCoderParams kBlackUnitCoder{12, 2, 4096, 3, 4, 1};

// Parameters the coder can run: 1 to 24-bit units, a period of 1 to 16
// units, 3 to 4096 pending units (a literal cut keeps two) and a run code whose control byte and
// value bytes hold the unit exactly.
constexpr bool isValidUnitCoder(const UnitCoderParams& p) {
  return p.unitBits >= 1 && p.unitBits <= 24 && p.period >= 1 && p.period <= 16 &&
         p.capacity >= 3 && p.capacity <= 4096 && p.runCountBits >= 1 && p.runCountBits <= 7 &&
         p.runCountBits + p.runUnitBits == 7 && p.runValueBytes <= 2 &&
         p.runUnitBits + 8 * p.runValueBytes == p.unitBits;
}

// N, the number of units in a row of rowBytes bytes.
constexpr uint32_t unitCount(uint32_t rowBytes, const UnitCoderParams& p) {
  return static_cast<uint32_t>((8ull * rowBytes + p.unitBits - 1) / p.unitBits);
}

// Room the coder needs at out. It codes the row once straight into out and
// only then compares the length with rowBytes + 20 (falling back to a single
// literal of the row), so the first attempt must fit. With the planes'
// parameters it stays within 6/5 of the row's packed units plus 8 bytes: the
// worst case is 10-bit units coded as a literal of two and a run of two, over
// and over (6 bytes per 5 row bytes); 12-bit units reach 16/15 (a literal of
// three and a run of two) and 20-bit units 1 plus the count bytes of long
// literals. For a 2880-byte row this is 3464 bytes in every plane; an image
// block entry adds its 2-byte length in front, so 3466 bytes after the
// entry's start suffice. Other parameters get the general limit of W / 8 + 1
// bytes per unit (a run of one unit costs 1 + runValueBytes).
constexpr uint32_t unitCoderRoom(uint32_t rowBytes, const UnitCoderParams& p) {
  const uint64_t units = unitCount(rowBytes, p);
  if (p == kCyanUnitCoder || p == kMagentaUnitCoder || p == kYellowUnitCoder) {
    return static_cast<uint32_t>((6 * units * p.unitBits + 39) / 40 + 8);
  }
  return static_cast<uint32_t>((units * (p.unitBits + 8) + 7) / 8 + 8);
}

// Codes one row with the given parameters (see RowCoder). Needs
// unitCoderRoom(rowBytes, params) bytes at out. The result is at most
// rowBytes + 20, except where the fallback itself is longer: with small units a
// literal of the whole row needs more count bytes than that (1-bit units of a
// 617-byte row take 638 bytes), and then the row is that one literal. The
// planes' parameters never come near it. Parameters that fail isValidUnitCoder
// code nothing (result 0).
uint32_t encodeUnitRow(const uint8_t* row, uint8_t* out, uint32_t rowBytes, uint8_t* checksum,
                       const UnitCoderParams& params);

// The per-plane RowCoder bindings, each compiled for its plane's constants.
uint32_t encodeCyanRow(const uint8_t* row, uint8_t* out, uint32_t rowBytes, uint8_t* checksum);
uint32_t encodeMagentaRow(const uint8_t* row, uint8_t* out, uint32_t rowBytes, uint8_t* checksum);
uint32_t encodeYellowRow(const uint8_t* row, uint8_t* out, uint32_t rowBytes, uint8_t* checksum);
uint32_t encodeBlackRow(const uint8_t* row, uint8_t* out, uint32_t rowBytes, uint8_t* checksum);

}  // namespace qv
