#include "color/color_table.h"

#include <array>
#include <cstring>
#include <string_view>

#include "embedded.h"

namespace qv {
namespace {

// Normal and Vivid have one table per improve-grey state and paper class; None has
// one per improve-grey state for every paper; the grey curves come last.
enum Paper { kPlain, kGlossy, kTonerSave };
constexpr int kNoneBase = 12;
constexpr int kCurveNormal = 14;
constexpr int kCurveFine = 15;
constexpr int kTableCount = 16;

constexpr std::array<std::string_view, kTableCount> kTableNames = {
    "ct-normal-gray-on-plain.bin",
    "ct-normal-gray-on-glossy.bin",
    "ct-normal-gray-on-tonersave.bin",
    "ct-normal-gray-off-plain.bin",
    "ct-normal-gray-off-glossy.bin",
    "ct-normal-gray-off-tonersave.bin",
    "ct-vivid-gray-on-plain.bin",
    "ct-vivid-gray-on-glossy.bin",
    "ct-vivid-gray-on-tonersave.bin",
    "ct-vivid-gray-off-plain.bin",
    "ct-vivid-gray-off-glossy.bin",
    "ct-vivid-gray-off-tonersave.bin",
    "ct-none-gray-on.bin",
    "ct-none-gray-off.bin",
    "ct-curve-normal.bin",
    "ct-curve-fine.bin"};

int familyTable(int family, bool improveGray, Paper paper) {
  return family * 6 + (improveGray ? 0 : 3) + paper;
}

// Looked up by name once; the embedded files never change.
const std::array<const uint8_t*, kTableCount>& builtInTables() {
  static const std::array<const uint8_t*, kTableCount> tables = [] {
    std::array<const uint8_t*, kTableCount> t{};
    const auto group = embedded::colorTables();
    for (int i = 0; i < kTableCount; ++i) {
      const auto bytes = embedded::find(group, kTableNames[i]);
      t[i] = bytes.empty() ? nullptr : bytes.data();
    }
    return t;
  }();
  return tables;
}

bool usesGrayCurve(const ColorParams& cp) {
  return cp.matchingMode == 4 && cp.isColor == 0;
}

}  // namespace

const uint8_t* selectColorTable(const ColorParams& cp, int16_t tonerSave, int16_t mediaType) {
  const auto& tables = builtInTables();
  if (usesGrayCurve(cp)) return tables[cp.fineMode == 1 ? kCurveFine : kCurveNormal];
  const bool improveGray = cp.improveGray != 0;
  // Toner save wins over glossy paper.
  const Paper paper = tonerSave == kTonerSaveOn   ? kTonerSave
                      : mediaType == kMediaGlossy ? kGlossy
                                                  : kPlain;
  switch (cp.matchingMode) {
    case 0:
      return tables[familyTable(0, improveGray, paper)];
    case 3:
      return tables[familyTable(1, improveGray, paper)];
    case 4:
      return tables[kNoneBase + (improveGray ? 0 : 1)];
    default:
      return nullptr;
  }
}

void loadColorTable(ColorParams& cp, uint8_t& colorTableLoaded, int16_t tonerSave,
                    int16_t mediaType) {
  if (colorTableLoaded != 0) return;
  const uint8_t* table = selectColorTable(cp, tonerSave, mediaType);
  // Only the modes 0, 3 and 4 reach here, and the work area exists from job start.
  if (table == nullptr || cp.grid == nullptr) return;
  const uint8_t* field = table + kColorTableDataOffsetField;
  const uint32_t dataOffset =
      static_cast<uint32_t>(field[0]) | static_cast<uint32_t>(field[1]) << 8 |
      static_cast<uint32_t>(field[2]) << 16 | static_cast<uint32_t>(field[3]) << 24;
  std::memcpy(cp.grid, table + dataOffset, usesGrayCurve(cp) ? kGrayCurveBytes : kColorGridBytes);
  if (cp.matchingMode == 4 || cp.pureBlack == 1) {
    cp.blackPoint = {0, 0, 0, 255};
  } else {
    // The table's own black: the low bytes of entry 0.
    cp.blackPoint = {cp.grid[0], cp.grid[2], cp.grid[4], cp.grid[6]};
  }
  colorTableLoaded = 1;
}

}  // namespace qv
