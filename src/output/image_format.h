#pragma once
// The image every page carries and the blocks its rows travel in: plane rows,
// coding schemes, the block layout and its limits, and how each plane is coded.
// The band renderer writes by these facts and the inspector checks by them.
//
// An image block is big-endian: a 14-byte header, one entry per coded row (its
// length n as a uint16, n coded bytes, zeros up to a multiple of 4, n again),
// the terminator 00 00 and a checksum byte that makes the block sum to 0 mod 256.
#include <cstddef>
#include <cstdint>

#include "compress/level_coder.h"
#include "compress/row_coder.h"
#include "compress/unit_coder.h"
#include "halftone/halftone_row.h"
#include "planes.h"

namespace qv::image {

// Four plane rows of at most 2880 bytes: rows of up to 23040 pixels at 1 bit,
// 5760 at 4 bits.
inline constexpr uint32_t kMaxPlaneRowBytes = 2880;
inline constexpr std::size_t kPlaneRowAreaBytes = kPlaneCount * kMaxPlaneRowBytes;

// The image's width in pixels: rows are padded to 32 pixels at 1 bit per pixel,
// to 8 at 4 bits; a plane row holds that many pixels.
constexpr uint32_t paddedWidth(uint32_t pixels, bool fine) {
  return fine ? (pixels + 7) & ~7u : (pixels + 31) & ~31u;
}
constexpr uint32_t planeRowBytes(uint32_t paddedPixels, bool fine) {
  return fine ? paddedPixels / 2 : paddedPixels / 8;
}

// ColorDepth of BeginImage and CompressMode of ReadImage.
inline constexpr uint8_t kDepth1Bit = 0;
inline constexpr uint8_t kDepth4Bit = 1;
inline constexpr uint8_t kCompressMode = 1;

// Coding schemes a block header names.
inline constexpr uint8_t kUnitScheme = 4;    // unit coder, 1-bit rows
inline constexpr uint8_t kLevelScheme = 12;  // level coder, 4-bit rows

// Block header fields, by offset.
inline constexpr std::size_t kSchemeAt = 1;
inline constexpr std::size_t kPeriodAt = 2;
inline constexpr std::size_t kUnitBitsAt = 3;
inline constexpr std::size_t kRowBytesAt = 4;  // uint16
inline constexpr std::size_t kRowCountAt = 6;  // uint16
inline constexpr std::size_t kLengthAt = 8;    // uint32
inline constexpr std::size_t kHeaderBytes = 14;
inline constexpr std::size_t kTrailerBytes = 3;  // terminator and checksum
inline constexpr std::size_t kMinBlockBytes = kHeaderBytes + kTrailerBytes;
inline constexpr std::size_t kEntryLengthBytes = 4;  // the length before and after the row

// The printer takes a block into a buffer of this size.
inline constexpr std::size_t kBlockBytes = 32768;
inline constexpr uint32_t kBlockRoom = kBlockBytes - kHeaderBytes;

// Every new entry starts with this much room left in the block, enough for the
// largest coded row: two plane rows and the entry's framing. A block goes out
// as soon as less is left.
inline constexpr uint32_t kEntryRoom = 2 * kMaxPlaneRowBytes + 8;
inline constexpr uint32_t kSendThreshold = kEntryRoom - 1;
static_assert(kEntryRoom == 5768);
// The unit coder's first attempt and the level coder's result, behind the
// entry's leading length, fit that room in every plane.
static_assert(unitCoderRoom(kMaxPlaneRowBytes, kCyanUnitCoder) + 2 <= kEntryRoom &&
              unitCoderRoom(kMaxPlaneRowBytes, kMagentaUnitCoder) + 2 <= kEntryRoom &&
              unitCoderRoom(kMaxPlaneRowBytes, kYellowUnitCoder) + 2 <= kEntryRoom &&
              unitCoderRoom(kMaxPlaneRowBytes, kBlackUnitCoder) + 2 <= kEntryRoom);
static_assert(kMaxPlaneRowBytes <= kMaxLevelRowBytes &&
              kMaxPlaneRowBytes + 3 + kEntryLengthBytes <= kEntryRoom);

// A job cut off inside a block is padded with this many zero bytes: whatever
// the block still expects is filled.
inline constexpr std::size_t kTerminationPadBytes = kEntryRoom;

// How each plane, by plane number, is coded at 1 bit per pixel; every plane
// takes the level coder at 4 bits.
struct PlaneCoding {
  int number;
  uint8_t inkFlag;  // its bit in halftoneRow's result
  UnitCoderParams unit;
  RowCoder unitCoder;  // encodeUnitRow compiled for unit
};

inline constexpr PlaneCoding kPlaneCodings[kPlaneCount] = {
    {kPlaneK, kInkK, kBlackUnitCoder, encodeBlackRow},
    {kPlaneC, kInkC, kCyanUnitCoder, encodeCyanRow},
    {kPlaneM, kInkM, kMagentaUnitCoder, encodeMagentaRow},
    {kPlaneY, kInkY, kYellowUnitCoder, encodeYellowRow},
};

// The order the renderer visits a row's planes in, and the order of the
// plane table.
inline constexpr int kBlockOrder[kPlaneCount] = {kPlaneC, kPlaneM, kPlaneY, kPlaneK};
inline constexpr int kPlaneTableOrder[kPlaneCount] = {kPlaneK, kPlaneC, kPlaneM, kPlaneY};

constexpr RowCoder rowCoder(int plane, bool fine) {
  return fine ? encodeLevelRow : kPlaneCodings[plane].unitCoder;
}

// The coding fields of a plane's block header.
struct BlockCoding {
  uint8_t scheme = 0;
  uint8_t period = 0;    // units, 0 with the level coder
  uint8_t unitBits = 0;  // 0 with the level coder
};

constexpr BlockCoding blockCoding(int plane, bool fine) {
  if (fine) return {kLevelScheme, 0, 0};
  const UnitCoderParams& u = kPlaneCodings[plane].unit;
  return {kUnitScheme, u.period, u.unitBits};
}

// The 23 values of VendorParam that BeginImage carries: 0, 3, the colour flag,
// then for K, C, M and Y: 1, 5, the plane number, the coding scheme and
// period * 256 + unit bits.
inline constexpr uint32_t kPlaneTableSize = 23;
struct PlaneTable {
  uint16_t values[kPlaneTableSize] = {};
};

constexpr PlaneTable planeCodingTable(bool color, bool fine) {
  PlaneTable t;
  t.values[0] = 0;
  t.values[1] = 3;
  t.values[2] = color ? 1 : 0;
  for (int i = 0; i < kPlaneCount; ++i) {
    const int plane = kPlaneTableOrder[i];
    const BlockCoding c = blockCoding(plane, fine);
    uint16_t* v = t.values + 3 + 5 * i;
    v[0] = 1;
    v[1] = 5;
    v[2] = static_cast<uint16_t>(plane);
    v[3] = c.scheme;
    v[4] = static_cast<uint16_t>(c.period * 256 + c.unitBits);
  }
  return t;
}

}  // namespace qv::image
