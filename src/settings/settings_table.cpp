/*
 * Turns the "[printer]" and "key=value" lines of a settings stream into a table of current values.
 * A SettingsTable starts as a copy of the constant defaults; readSettings strips the blanks of
 * each line, finds the row of its key and stores a number or the index of an allowed value. Files
 * and in-memory pairs both pass through readSettings, so one set of rules covers them. Afterwards
 * the stored index is translated into the value's text or its inner value.
 */
#include "settings/settings_table.h"

#include <cstring>
#include <string>

#include "settings/media_tables.h"
#include "settings/report_error.h"

namespace qv {
namespace {

// Values and inner values are parallel columns: index i describes the same choice in both, so each
// pair is drawn from one source table. The rows keep bare pointers into these arrays, which
// therefore need static storage.
constexpr auto kMediaValues = columnOf<kMediaKinds, &MediaKind::setting>();
constexpr auto kMediaInner = columnOf<kMediaKinds, &MediaKind::inner>();
constexpr auto kPageValues = columnOf<kPaperSizes, &PaperSize::setting>();
constexpr auto kPageInner = columnOf<kPaperSizes, &PaperSize::code>();
constexpr auto kSlotValues = columnOf<kTrays, &Tray::setting>();
constexpr auto kSlotInner = columnOf<kTrays, &Tray::code>();

constexpr std::array<const char*, 2> kResolutionValues{"Normal", "Fine"};
constexpr std::array<int16_t, 2> kResolutionInner{1, 2};

constexpr std::array<const char*, 2> kOnOffValues{"OFF", "ON"};
constexpr std::array<int16_t, 2> kOnOffInner{0, 1};

// An index is not an inner value: "Mono" has index 2 here but inner value 0.
constexpr std::array<const char*, 3> kColorModeValues{"Auto", "FullColor", "Mono"};
constexpr std::array<int16_t, 3> kColorModeInner{2, 1, 0};

constexpr std::array<const char*, 3> kMatchingValues{"Normal", "Vivid", "None"};
constexpr std::array<int16_t, 3> kMatchingInner{1, 2, 0};

constexpr std::array<const char*, 3> kImproveValues{"OFF", "QVLessPaperCurl", "QVFixIntensity"};
constexpr std::array<int16_t, 3> kImproveInner{0, 1, 2};

constexpr std::array<const char*, 3> kDuplexValues{"None", "DuplexTumble", "DuplexNoTumble"};
constexpr std::array<int16_t, 3> kDuplexInner{0, 1, 2};

constexpr std::array<const char*, 3> kLanguageValues{"us", "canada", "other"};
constexpr std::array<int16_t, 3> kLanguageInner{1, 2, 0};

// The shared N makes columns of different lengths a compile error. The default is an index, so the
// 1 given for QVResolution means "Fine", whose inner value is 2.
template <size_t N>
constexpr SettingEntry enumerated(const char* key, const char* option,
                                  const std::array<const char*, N>& values,
                                  const std::array<int16_t, N>& inner, int16_t defaultIndex) {
  return {key, option, static_cast<int16_t>(N), values.data(), inner.data(), 0, defaultIndex};
}

// The count of 0 marks the row as numeric for readSettings, and index -1 keeps the getters away
// from the null columns.
constexpr SettingEntry numeric(const char* key, const char* option, int16_t value) {
  return {key, option, 0, nullptr, nullptr, value, -1};
}

// Rows are addressed by position, so this order must match the Row enum: Copies stands fifth
// because Row::kCopies is 4. QVSkipBlank starts without a value, which reads as inner value 0 and
// as no text until a line sets it.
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
  // The last line of a stream may end without a line feed, and a line starting with a NUL byte has
  // length 0.
  if (length > 0 && buffer[length - 1] == '\n') buffer[length - 1] = '\0';
  return true;
}

// Works in place, since the write position cannot overtake the read position. Blanks inside names
// and values go too: "Page Size = A4" becomes "PageSize=A4".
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
  // The copy comes before the key search, so value is filled even for an unknown key.
  std::strcpy(value, equals + 1);  // both come from one line buffer of the same size
  const size_t keyLength = static_cast<size_t>(equals - line);
  for (int row = 0; row < table.rowCount; ++row) {
    const char* key = table.rows[row].key;
    // The key in the line has no terminator of its own; comparing lengths first keeps a mere
    // prefix such as "Copie" from matching "Copies".
    if (std::strlen(key) == keyLength && std::strncmp(key, line, keyLength) == 0) return row;
  }
  return -1;
}

// Reading stops at the first character that is no digit, so "12x" stores 12 and a text without
// digits stores 0.
void SetNumericalParam(SettingsTable& table, int row, const char* text) {
  // Decimal with an optional sign; only the low 16 bits are kept, so the sum is
  // taken modulo 2^16 from the start and no length of digits can overflow.
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint16_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(*text - '0'));
  }
  // For "-5" this gives 65531, which is -5 as a signed 16-bit number.
  if (negative) value = static_cast<uint16_t>(0u - value);
  table.rows[row].number = static_cast<int16_t>(value);
}

// The match is exact, case included; without one the row keeps its earlier value.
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

// Meant for enumerated rows: a numeric one yields 0 here, its value being in number.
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

// Lines take effect as they are read, so a later line for the same key wins, and an error leaves
// the earlier changes in the table.
int readSettings(std::FILE* stream, SettingsTable& table) {
  char line[kSettingsLineSize];
  char value[kSettingsLineSize];
  bool sectionOpen = false;
  for (int lines = 0; readSettingsLine(line, stream); ++lines) {
    // A stream that never ends (a device, a pipe left open) is no settings file.
    if (lines == kMaxSettingsLines) return reportError(Error::kMalformedSettings);
    removeBlanks(line);
    if (line[0] == '\0' || line[0] == '#') continue;
    if (line[0] == '[') {
      const char* name = line + 1;
      // The closing bracket is optional; without it the name runs to the end of the line.
      const char* close = std::strchr(name, ']');
      const size_t length = close ? static_cast<size_t>(close - name) : std::strlen(name);
      // "[]" names no printer at all, which is as malformed as a lone "[".
      if (sectionOpen || line[1] == '\0' || length == 0 || length > kPrinterNameMax) {
        return reportError(Error::kMalformedSettings);
      }
      std::memcpy(table.printerName, name, length);
      table.printerName[length] = '\0';
      sectionOpen = true;
      continue;
    }
    if (!sectionOpen) return reportError(Error::kMalformedSettings);
    const int row = splitKeyValue(table, line, value);
    // Unknown keys and lines without "=" are skipped, not reported.
    if (row < 0) continue;
    if (table.rows[row].valueCount == 0) {
      SetNumericalParam(table, row, value);
    } else {
      setEnumParam(table, row, value);
    }
  }
  return Error::kNone;
}

int readSettingsFile(const char* path, SettingsTable& table) {
  std::FILE* file = std::fopen(path, "r");
  if (!file) return reportError(Error::kCannotOpen, path);
  int result = readSettings(file, table);
  // A file that cannot be read (a directory, an I/O error) cannot be opened
  // either, as far as the job goes: its end is not the end of the settings.
  if (result == Error::kNone && std::ferror(file)) result = reportError(Error::kCannotOpen, path);
  // The error flag belongs to the stream, so it is tested before this call.
  std::fclose(file);
  return result;
}

int buildSettings(SettingsTable& table, std::string_view printerName,
                  std::span<const SettingPair> pairs) {
  std::string text = "[";
  text.append(printerName).append("]\n");
  for (const SettingPair& p : pairs) text.append(p.key).append("=").append(p.value).append("\n");
  // The stream reads straight from text, which must stay alive and unchanged until fclose. It is
  // not empty even without pairs, as the section line is there.
  std::FILE* stream = fmemopen(text.data(), text.size(), "r");
  if (!stream) return reportError(Error::kNoMemory);
  const int result = readSettings(stream, table);
  std::fclose(stream);
  return result;
}

}  // namespace qv
