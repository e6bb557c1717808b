#pragma once
// The built-in colour tables: picking the one a job prints with and copying it
// into the job's colour work area.
//
// A table is a ColorTable block, all numbers little-endian: a 32-byte header
// (headerSize, dataOffset and descriptionOffset as uint32, then versionMajor,
// versionMinor, fineClass, improveGray, tableKind as uint16, two reserved bytes,
// gridPoints, entrySize and two reserved uint16), a NUL-terminated description
// and, at dataOffset, either 17 x 17 x 17 entries of four uint16 (C, M, Y, K;
// red slowest, blue fastest) or a 256-byte grey curve.
#include <cstddef>
#include <cstdint>

#include "color/color_params.h"
#include "settings/media_tables.h"

namespace qv {

inline constexpr std::size_t kColorTableHeaderSize = 32;
inline constexpr std::size_t kColorTableDataOffsetField = 4;
inline constexpr std::size_t kGrayCurveBytes = 256;

inline constexpr int16_t kTonerSaveOn = 2;  // DeviceContext tonerSave when saving toner
inline constexpr int16_t kMediaGlossy = deviceMediaOf("Glossy");

// The ColorTable block for this job, or nullptr when matchingMode is not 0, 3 or 4.
const uint8_t* selectColorTable(const ColorParams& cp, int16_t tonerSave, int16_t mediaType);

// On the job's first band: copies the selected table's data into cp.grid (a colour
// table fills kColorGridBytes, a grey curve the first 256 bytes), sets
// cp.blackPoint and marks the table loaded. Later calls do nothing.
void loadColorTable(ColorParams& cp, uint8_t& colorTableLoaded, int16_t tonerSave,
                    int16_t mediaType);

}  // namespace qv
