#pragma once
// The trays, paper sizes and media types of the printer family, each with every
// name and number it has on its way from a setting to the printer and back: the
// setting's text and inner value, the device code, the value a page carries in
// the stream and the name the inspector gives it. The settings table, the page
// writer, the front ends and the inspector all read them here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace qv {

// InputSlot: the inner value is the device's tray code.
struct Tray {
  const char* setting;
  int16_t code;
  uint16_t streamValue;  // MediaSource
  bool wide;             // written as a uint16 (the numbered trays), else a ubyte
  const char* readName;
};

inline constexpr Tray kTrays[] = {
    {"AutoSelect", 7, 1, false, "AutoSelect"},  // eAutoSelect
    {"Tray1", 1, 1001, true, "Tray1"},
    {"Tray2", 2, 1005, true, "Tray2"},
    {"MPTray", 258, 1004, true, "MPTray"},
    {"Manual", 4, 2, false, "ManualFeed"},  // eManualFeed
};
// Any other tray code is sent as the first, automatic selection.
inline constexpr const Tray& kDefaultTray = kTrays[0];

// PageSize: the inner value is the device's page-size code. A page carries an
// enumeration value of the stream or, for sizes without one, a name.
struct PaperSize {
  const char* setting;
  int16_t code;
  int16_t mediaSize;   // the MediaSize enumeration value, or -1 when the page carries name
  const char* name;    // the name the page carries, or the enumeration value's name
  int16_t printWidth;  // printable pixels at 600 dpi: the sheet less 12 points a side
  int16_t printHeight;
};

inline constexpr PaperSize kPaperSizes[] = {
    {"A4", 9, 2, "A4", 4760, 6814},
    {"Letter", 1, 0, "Letter", 4900, 6400},
    {"Legal", 5, 1, "Legal", 4900, 8200},
    {"Executive", 7, 3, "Executive", 4150, 6100},
    {"A5", 11, 16, "A5", 3296, 4760},
    {"PRA5Rotated", 61, -1, "A5L", 4760, 3296},
    {"A6", 70, 17, "A6", 2280, 3296},
    {"ISOB5", 34, 12, "B5Envelope", 3957, 5705},
    {"ISOB6", 35, -1, "B6", 2752, 3957},
    {"JISB5", 13, 11, "JB5", 4099, 5870},
    {"JISB6", 69, -1, "JISB6", 2823, 4099},
    {"EnvDL", 27, 9, "DLEnvelope", 2398, 4996},
    {"EnvC5", 28, 8, "C5Envelope", 3626, 5209},
    {"Env10", 20, 6, "COM10Envelope", 2275, 5500},
    {"EnvMonarch", 37, 7, "MonarchEnvelope", 2125, 4300},
    {"Qv3x5", 261, -1, "3x5", 1600, 2800},
    {"FanFoldGermanLegal", 14, -1, "Folio", 4900, 7600},
    {"EnvPRC5Rotated", 263, -1, "DL Long Edge", 4996, 2398},
    {"Postcard", 43, 14, "JPostcard", 2162, 3296},
    {"EnvYou4", 91, -1, "Envelope #4", 2280, 5351},
    {"EnvChou3", 73, -1, "Envelope MAX", 2634, 5351},
};
// Any other page-size code is sent as the enumeration value 0.
inline constexpr uint8_t kDefaultMediaSize = 0;

// MediaType: the inner value of the setting and the device media code.
struct MediaKind {
  const char* setting;
  int16_t inner;
  int16_t device;
};

inline constexpr MediaKind kMediaKinds[] = {
    {"Plain", 0, 0},      {"Thin", 1, 4},    {"Thick", 2, 1},    {"Thicker", 3, 2},
    {"BOND", 4, 5},  // bond, not transparency fusing
    {"Recycled", 5, 9},   {"Env", 7, 6},     {"EnvThin", 8, 8},  {"EnvThick", 9, 7},
    {"Postcard", 10, 10}, {"Label", 11, 11}, {"Glossy", 12, 12},
};

// The name a page carries for each device media code; any other code is sent
// as the first.
inline constexpr const char* kDeviceMediaNames[] = {
    "dRegular",  "dThick",   "dThick2",   "dTransparency", "dThin",  "dBond",  "dEnvelopes",
    "dEnvthick", "dEnvthin", "dRecycled", "dPostcard",     "dLabel", "dGlossy"};

constexpr const char* deviceMediaName(int code) {
  return code >= 0 && code < static_cast<int>(std::size(kDeviceMediaNames))
             ? kDeviceMediaNames[code]
             : kDeviceMediaNames[0];
}

// Device media code of a MediaType inner value; 0 for any other value.
constexpr int16_t deviceMediaCode(int inner) {
  for (const MediaKind& m : kMediaKinds) {
    if (m.inner == inner) return m.device;
  }
  return 0;
}

// Device media code of a MediaType text; 0 for any other text.
constexpr int16_t deviceMediaOf(std::string_view setting) {
  for (const MediaKind& m : kMediaKinds) {
    if (setting == m.setting) return m.device;
  }
  return 0;
}

constexpr const Tray& trayOfCode(int code) {
  for (const Tray& t : kTrays) {
    if (t.code == code) return t;
  }
  return kDefaultTray;
}

// nullptr for a page-size code or setting text the family does not have.
constexpr const PaperSize* paperOfCode(int code) {
  for (const PaperSize& p : kPaperSizes) {
    if (p.code == code) return &p;
  }
  return nullptr;
}
constexpr const PaperSize* paperNamed(std::string_view setting) {
  for (const PaperSize& p : kPaperSizes) {
    if (setting == p.setting) return &p;
  }
  return nullptr;
}

// One field of every row of a table, as an array in the table's order: the
// settings table lists its allowed values and inner values this way.
template <const auto& table, auto field>
constexpr auto columnOf() {
  using Value = std::remove_cvref_t<decltype(table[0].*field)>;
  std::array<Value, std::size(table)> column{};
  for (std::size_t i = 0; i < column.size(); ++i) column[i] = table[i].*field;
  return column;
}

}  // namespace qv
