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

// InputSlot: the inner value is the device's tray code. The front ends name a
// tray by its PPD choice (whose code is the raster's MediaPosition) and its IPP
// media-source keyword.
struct Tray {
  const char* setting;
  int16_t code;
  uint16_t streamValue;  // MediaSource
  bool wide;             // written as a uint16 (the numbered trays), else a ubyte
  const char* readName;
  const char* ppd;
  const char* text;
  const char* ipp;
  int position;  // MediaPosition
};

inline constexpr Tray kTrays[] = {
    {"AutoSelect", 7, 1, false, "AutoSelect", "Auto", "Automatic", "auto", 0},  // eAutoSelect
    {"Tray1", 1, 1001, true, "Tray1", "Tray1", "Tray 1", "tray-1", 1},
    {"Tray2", 2, 1005, true, "Tray2", "Tray2", "Tray 2", "tray-2", 2},
    {"MPTray", 258, 1004, true, "MPTray", "MPTray", "Multi-purpose tray", "by-pass-tray", 3},
    {"Manual", 4, 2, false, "ManualFeed", "Manual", "Manual feed", "manual", 4},  // eManualFeed
};
// Any other tray code is sent as the first, automatic selection.
inline constexpr const Tray& kDefaultTray = kTrays[0];

// PageSize: the inner value is the device's page-size code. A page carries an
// enumeration value of the stream or, for sizes without one, a name. The front
// ends name a size by its PPD choice and its PWG media name; the sheet is the
// printable area and a margin of 12 points on every side.
struct PaperSize {
  const char* setting;
  int16_t code;
  int16_t mediaSize;   // the MediaSize enumeration value, or -1 when the page carries name
  const char* name;    // the name the page carries, or the enumeration value's name
  int16_t printWidth;  // printable pixels at 600 dpi: the sheet less 12 points a side
  int16_t printHeight;
  const char* ppd;
  const char* text;
  const char* pwg;
  int sheetWidth;  // hundredths of a millimetre, as IPP gives media sizes
  int sheetLength;
};

inline constexpr int kMarginPoints = 12;

inline constexpr PaperSize kPaperSizes[] = {
    {"A4", 9, 2, "A4", 4760, 6814, "A4", "A4", "iso_a4_210x297mm", 21000, 29700},
    {"Letter", 1, 0, "Letter", 4900, 6400, "Letter", "US Letter", "na_letter_8.5x11in", 21590,
     27940},
    {"Legal", 5, 1, "Legal", 4900, 8200, "Legal", "US Legal", "na_legal_8.5x14in", 21590, 35560},
    {"Executive", 7, 3, "Executive", 4150, 6100, "Executive", "Executive",
     "na_executive_7.25x10.5in", 18415, 26670},
    {"A5", 11, 16, "A5", 3296, 4760, "A5", "A5", "iso_a5_148x210mm", 14800, 21000},
    {"PRA5Rotated", 61, -1, "A5L", 4760, 3296, "A5Rotated", "A5 landscape",
     "om_a5-landscape_210x148mm", 21000, 14800},
    {"A6", 70, 17, "A6", 2280, 3296, "A6", "A6", "iso_a6_105x148mm", 10500, 14800},
    {"ISOB5", 34, 12, "B5Envelope", 3957, 5705, "ISOB5", "B5 (ISO)", "iso_b5_176x250mm", 17600,
     25000},
    {"ISOB6", 35, -1, "B6", 2752, 3957, "ISOB6", "B6 (ISO)", "iso_b6_125x176mm", 12500, 17600},
    {"JISB5", 13, 11, "JB5", 4099, 5870, "B5", "B5 (JIS)", "jis_b5_182x257mm", 18200, 25700},
    {"JISB6", 69, -1, "JISB6", 2823, 4099, "B6", "B6 (JIS)", "jis_b6_128x182mm", 12800, 18200},
    {"EnvDL", 27, 9, "DLEnvelope", 2398, 4996, "EnvDL", "Envelope DL", "iso_dl_110x220mm", 11000,
     22000},
    {"EnvC5", 28, 8, "C5Envelope", 3626, 5209, "EnvC5", "Envelope C5", "iso_c5_162x229mm", 16200,
     22900},
    {"Env10", 20, 6, "COM10Envelope", 2275, 5500, "Env10", "Envelope #10",
     "na_number-10_4.125x9.5in", 10478, 24130},
    {"EnvMonarch", 37, 7, "MonarchEnvelope", 2125, 4300, "EnvMonarch", "Envelope Monarch",
     "na_monarch_3.875x7.5in", 9843, 19050},
    {"Qv3x5", 261, -1, "3x5", 1600, 2800, "3x5", "Index card 3 x 5 in", "na_index-3x5_3x5in", 7620,
     12700},
    {"FanFoldGermanLegal", 14, -1, "Folio", 4900, 7600, "FanFoldGermanLegal", "Folio 8.5 x 13 in",
     "na_foolscap_8.5x13in", 21590, 33020},
    {"EnvPRC5Rotated", 263, -1, "DL Long Edge", 4996, 2398, "EnvDLRotated", "Envelope DL long edge",
     "om_dl-landscape_220x110mm", 22000, 11000},
    {"Postcard", 43, 14, "JPostcard", 2162, 3296, "Postcard", "Postcard", "jpn_hagaki_100x148mm",
     10000, 14800},
    {"EnvYou4", 91, -1, "Envelope #4", 2280, 5351, "EnvYou4", "Envelope You 4",
     "jpn_you4_105x235mm", 10500, 23500},
    {"EnvChou3", 73, -1, "Envelope MAX", 2634, 5351, "EnvChou3", "Envelope Chou 3",
     "jpn_chou3_120x235mm", 12000, 23500},
};
// Any other page-size code is sent as the enumeration value 0.
inline constexpr uint8_t kDefaultMediaSize = 0;

// MediaType: the inner value of the setting and the device media code. The
// front ends name a media type by its PPD choice (whose code, the inner value,
// is the raster's cupsMediaType) and its IPP media-type keyword.
struct MediaKind {
  const char* setting;
  int16_t inner;
  int16_t device;
  const char* ppd;
  const char* text;
  const char* ipp;
};

inline constexpr MediaKind kMediaKinds[] = {
    {"Plain", 0, 0, "Plain", "Plain paper", "stationery"},
    {"Thin", 1, 4, "StationeryLightweight", "Thin paper", "stationery-lightweight"},
    {"Thick", 2, 1, "StationeryHeavyweight", "Thick paper", "stationery-heavyweight"},
    {"Thicker", 3, 2, "Cardstock", "Extra thick paper", "cardstock"},
    {"BOND", 4, 5, "Bond", "Bond paper", "bond"},  // bond, not transparency fusing
    {"Recycled", 5, 9, "Recycled", "Recycled paper", "stationery-recycled"},
    {"Env", 7, 6, "Envelope", "Envelope", "envelope"},
    {"EnvThin", 8, 8, "EnvelopeThin", "Thin envelope", "envelope-lightweight"},
    {"EnvThick", 9, 7, "EnvelopeThick", "Thick envelope", "envelope-heavyweight"},
    {"Postcard", 10, 10, "Postcard", "Postcard", "postcard"},
    {"Label", 11, 11, "Labels", "Labels", "labels"},
    {"Glossy", 12, 12, "Glossy", "Glossy paper", "photographic-glossy"},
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
