#pragma once
// The fixed table of the 22 settings the filter knows, with their allowed values,
// inner values and defaults, and the reader of the settings file that sets them.
#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

namespace qv {

struct SettingEntry {
  const char* key;
  const char* option;  // the setting's switch elsewhere; the filter's command line takes none
  int16_t valueCount;  // 0 for a numeric setting
  const char* const* values;
  const int16_t* innerValues;
  int16_t number;  // the value of a numeric setting
  int16_t nIndex;  // index of the current value in values, -1 for none
};

// Row numbers, the settings' identifiers for GetPjpInnerValue.
namespace Row {
enum : int {
  kMediaType = 0,
  kPageSize = 1,
  kInputSlot = 2,
  kResolution = 3,
  kCopies = 4,
  kCollate = 5,
  kReverse = 6,
  kMonoColor = 7,
  kColorMatching = 8,
  kGray = 9,
  kEnhanceBlack = 10,
  kTonerSave = 11,
  kImproveOutput = 12,
  kBrightness = 13,
  kContrast = 14,
  kRedKey = 15,
  kGreenKey = 16,
  kBlueKey = 17,
  kSaturation = 18,
  kDuplex = 19,
  kSkipBlank = 20,
  kLanguage = 21,
};
}  // namespace Row

inline constexpr int kSettingCount = 22;
inline constexpr int kPrinterNameMax = 31;
inline constexpr int kSettingsLineSize = 1024;
// Far above any real settings file: a stream longer than this is refused.
inline constexpr int kMaxSettingsLines = 1 << 16;

struct SettingsTable {
  SettingsTable();  // every row at its default

  char printerName[kPrinterNameMax + 1] = {};
  int16_t rowCount = kSettingCount;
  std::array<SettingEntry, kSettingCount> rows;
};

// 0, 1 (cannot open, reported) or 5 (malformed, reported).
int readSettingsFile(const char* path, SettingsTable& table);
// The settings lines of a stream, by the rules of the settings file: 0, or 5
// (malformed, reported).
int readSettings(std::FILE* stream, SettingsTable& table);

struct SettingPair {
  std::string_view key;
  std::string_view value;
};
// The table of a printer's settings given as pairs, for front ends without a
// settings file: the pairs are read as the lines "key=value" of the printer's
// section, with every rule and message of the file. 0, or 5 (malformed, reported).
int buildSettings(SettingsTable& table, std::string_view printerName,
                  std::span<const SettingPair> pairs);

// Reads at most 1023 characters of one line and cuts off its line feed; false at
// the end of the file.
bool readSettingsLine(char (&buffer)[kSettingsLineSize], std::FILE* stream);
void removeBlanks(char* line);
// Row of the line's key, -1 for an unknown key, -2 for a line without "=";
// the text after the first "=" goes to value.
int splitKeyValue(const SettingsTable& table, const char* line, char (&value)[kSettingsLineSize]);
void SetNumericalParam(SettingsTable& table, int row, const char* text);
int setEnumParam(SettingsTable& table, int row, const char* text);

int GetPjpInnerValue(int row, const SettingsTable& table);
// The current value's text, or nullptr when no row has the key or it has no value.
const char* lookupSetting(const SettingsTable& table, const char* key);

}  // namespace qv
