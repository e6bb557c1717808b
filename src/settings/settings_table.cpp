#include "settings/settings_table.h"

#include <cstring>

#include "settings/report_error.h"

namespace qv {
namespace {

constexpr const char* kMediaValues[] = {"Plain",    "Thin",     "Thick", "Thicker",
                                        "BOND",     "Recycled", "Env",   "EnvThin",
                                        "EnvThick", "Postcard", "Label", "Glossy"};
constexpr int16_t kMediaInner[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12};

constexpr const char* kPageValues[] = {"A4",
                                       "Letter",
                                       "Legal",
                                       "Executive",
                                       "A5",
                                       "PRA5Rotated",
                                       "A6",
                                       "ISOB5",
                                       "ISOB6",
                                       "JISB5",
                                       "JISB6",
                                       "EnvDL",
                                       "EnvC5",
                                       "Env10",
                                       "EnvMonarch",
                                       "Qv3x5",
                                       "FanFoldGermanLegal",
                                       "EnvPRC5Rotated",
                                       "Postcard",
                                       "EnvYou4",
                                       "EnvChou3"};
constexpr int16_t kPageInner[] = {9,  1,  5,  7,  11,  61, 70,  34, 35, 13, 69,
                                  27, 28, 20, 37, 261, 14, 263, 43, 91, 73};

constexpr const char* kSlotValues[] = {"AutoSelect", "Tray1", "Tray2", "MPTray", "Manual"};
constexpr int16_t kSlotInner[] = {7, 1, 2, 258, 4};

constexpr const char* kResolutionValues[] = {"Normal", "Fine"};
constexpr int16_t kResolutionInner[] = {1, 2};

constexpr const char* kOnOffValues[] = {"OFF", "ON"};
constexpr int16_t kOnOffInner[] = {0, 1};

constexpr const char* kColorModeValues[] = {"Auto", "FullColor", "Mono"};
constexpr int16_t kColorModeInner[] = {2, 1, 0};

constexpr const char* kMatchingValues[] = {"Normal", "Vivid", "None"};
constexpr int16_t kMatchingInner[] = {1, 2, 0};

constexpr const char* kImproveValues[] = {"OFF", "QVLessPaperCurl", "QVFixIntensity"};
constexpr int16_t kImproveInner[] = {0, 1, 2};

constexpr const char* kDuplexValues[] = {"None", "DuplexTumble", "DuplexNoTumble"};
constexpr int16_t kDuplexInner[] = {0, 1, 2};

constexpr const char* kLanguageValues[] = {"us", "canada", "other"};
constexpr int16_t kLanguageInner[] = {1, 2, 0};

template <size_t N>
constexpr SettingEntry enumerated(const char* key, const char* option,
                                  const char* const (&values)[N], const int16_t (&inner)[N],
                                  int16_t defaultIndex) {
  return {key, option, static_cast<int16_t>(N), values, inner, 0, defaultIndex};
}

constexpr SettingEntry numeric(const char* key, const char* option, int16_t value) {
  return {key, option, 0, nullptr, nullptr, value, -1};
}

constexpr std::array<SettingEntry, kSettingCount> kDefaults = {{
    enumerated("MediaType", "-md", kMediaValues, kMediaInner, 0),
    enumerated("PageSize", "-pt", kPageValues, kPageInner, 0),
    enumerated("InputSlot", "-inslot", kSlotValues, kSlotInner, 0),
    enumerated("QVResolution", "-reso", kResolutionValues, kResolutionInner, 1),
    numeric("Copies", "-copies", 1),
    enumerated("Collate", "-collate", kOnOffValues, kOnOffInner, 0),
    enumerated("QVReverse", "-rev", kOnOffValues, kOnOffInner, 0),
    enumerated("QVMonoColor", "-corm", kColorModeValues, kColorModeInner, 0),
    enumerated("QVColorMatching", "-cm", kMatchingValues, kMatchingInner, 0),
    enumerated("QVGray", "-gray", kOnOffValues, kOnOffInner, 0),
    enumerated("QVEnhanceBlkPrt", "-bp", kOnOffValues, kOnOffInner, 0),
    enumerated("TonerSaveMode", "-ts", kOnOffValues, kOnOffInner, 0),
    enumerated("QVImproveOutput", "-improve", kImproveValues, kImproveInner, 0),
    numeric("Brightness", "-brit", 0),
    numeric("Contrast", "-cont", 0),
    numeric("RedKey", "-red", 0),
    numeric("GreenKey", "-green", 0),
    numeric("BlueKey", "-blue", 0),
    numeric("Saturation", "-satu", 0),
    enumerated("Duplex", "-duplex", kDuplexValues, kDuplexInner, 0),
    enumerated("QVSkipBlank", "-sb", kOnOffValues, kOnOffInner, -1),
    enumerated("Language", nullptr, kLanguageValues, kLanguageInner, 0),
}};

}  // namespace

SettingsTable::SettingsTable() : rows(kDefaults) {}

bool readSettingsLine(char (&buffer)[kSettingsLineSize], std::FILE* stream) {
  if (!std::fgets(buffer, kSettingsLineSize, stream)) return false;
  size_t length = std::strlen(buffer);
  if (length > 0 && buffer[length - 1] == '\n') buffer[length - 1] = '\0';
  return true;
}

void removeBlanks(char* line) {
  char* out = line;
  for (const char* in = line; *in; ++in) {
    if (*in != ' ' && *in != '\t') *out++ = *in;
  }
  *out = '\0';
}

int splitKeyValue(const SettingsTable& table, const char* line, char (&value)[kSettingsLineSize]) {
  const char* equals = std::strchr(line, '=');
  if (!equals) return -2;
  std::strcpy(value, equals + 1);  // both come from one line buffer of the same size
  const size_t keyLength = static_cast<size_t>(equals - line);
  for (int row = 0; row < table.rowCount; ++row) {
    const char* key = table.rows[row].key;
    if (std::strlen(key) == keyLength && std::strncmp(key, line, keyLength) == 0) return row;
  }
  return -1;
}

void SetNumericalParam(SettingsTable& table, int row, const char* text) {
  // Decimal with an optional sign; only the low 16 bits are kept, so the sum is
  // taken modulo 2^16 from the start and no length of digits can overflow.
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint16_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(*text - '0'));
  }
  if (negative) value = static_cast<uint16_t>(0u - value);
  table.rows[row].number = static_cast<int16_t>(value);
}

int setEnumParam(SettingsTable& table, int row, const char* text) {
  SettingEntry& entry = table.rows[row];
  for (int16_t i = 0; i < entry.valueCount; ++i) {
    if (std::strcmp(entry.values[i], text) == 0) {
      entry.nIndex = i;
      return 0;
    }
  }
  return -1;
}

int GetPjpInnerValue(int row, const SettingsTable& table) {
  const SettingEntry& entry = table.rows[row];
  return entry.nIndex < 0 ? 0 : entry.innerValues[entry.nIndex];
}

const char* lookupSetting(const SettingsTable& table, const char* key) {
  for (const SettingEntry& entry : table.rows) {
    if (std::strcmp(entry.key, key) == 0) {
      if (entry.valueCount == 0 || entry.nIndex < 0) return nullptr;
      return entry.values[entry.nIndex];
    }
  }
  return nullptr;
}

int readSettingsFile(const char* path, SettingsTable& table) {
  std::FILE* file = std::fopen(path, "r");
  if (!file) return reportError(1, path);

  char line[kSettingsLineSize];
  char value[kSettingsLineSize];
  bool sectionOpen = false;
  bool malformed = false;
  while (!malformed && readSettingsLine(line, file)) {
    removeBlanks(line);
    if (line[0] == '\0' || line[0] == '#') continue;
    if (line[0] == '[') {
      const char* name = line + 1;
      const char* close = std::strchr(name, ']');
      const size_t length = close ? static_cast<size_t>(close - name) : std::strlen(name);
      // "[]" names no printer at all, which is as malformed as a lone "[".
      if (sectionOpen || line[1] == '\0' || length == 0 || length > kPrinterNameMax) {
        malformed = true;
        break;
      }
      std::memcpy(table.printerName, name, length);
      table.printerName[length] = '\0';
      sectionOpen = true;
      continue;
    }
    if (!sectionOpen) {
      malformed = true;
      break;
    }
    const int row = splitKeyValue(table, line, value);
    if (row < 0) continue;
    if (table.rows[row].valueCount == 0) {
      SetNumericalParam(table, row, value);
    } else {
      setEnumParam(table, row, value);
    }
  }
  std::fclose(file);
  if (malformed) return reportError(5);
  return 0;
}

}  // namespace qv
