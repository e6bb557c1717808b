// readSettings over arbitrary bytes, against a model of the settings-file
// rules: lines of at most 1023 bytes, blanks and tabs removed, comments and
// empty lines skipped, one section of a name of 1 to 31 bytes, before which no
// setting may stand, unknown keys and values ignored, numbers kept to their low
// 16 bits. The result and the whole table must be the model's, errors included
// (lines before an error keep their effect).
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "settings/settings_table.h"

namespace {

struct Model {
  int result = 0;
  bool open = false;  // the input leaves the rules: compare nothing
  std::string printer;
  qv::SettingsTable table;
};

int16_t number(const std::string& text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = (value * 10 + static_cast<uint32_t>(text[i] - '0')) & 0xFFFF;
  }
  if (negative) value = (0x10000 - value) & 0xFFFF;
  return static_cast<int16_t>(static_cast<uint16_t>(value));
}

// Sets the key's row the way the rules say; the table's own rows supply the
// keys and values, their defaults are where the model starts.
void apply(qv::SettingsTable& table, const std::string& key, const std::string& value) {
  for (qv::SettingEntry& row : table.rows) {
    if (key != row.key) continue;
    if (row.valueCount == 0) {
      row.number = number(value);
    } else {
      for (int16_t i = 0; i < row.valueCount; ++i) {
        if (value == row.values[i]) row.nIndex = i;
      }
    }
    return;
  }
}

Model model(std::span<const uint8_t> in) {
  Model m;
  // NUL bytes end a line as the reader sees it but not in the file: text
  // files have none, and no rule covers them.
  if (std::memchr(in.data(), 0, in.size())) {
    m.open = true;
    return m;
  }
  bool section = false;
  std::size_t pos = 0, lines = 0;
  while (pos < in.size()) {
    std::string line;
    while (pos < in.size() && line.size() < qv::kSettingsLineSize - 1) {
      line.push_back(static_cast<char>(in[pos++]));
      if (line.back() == '\n') break;
    }
    if (++lines > (1u << 16)) {  // far beyond what an input here holds
      m.open = true;
      return m;
    }
    if (!line.empty() && line.back() == '\n') line.pop_back();
    std::string kept;
    for (char c : line) {
      if (c != ' ' && c != '\t') kept.push_back(c);
    }
    if (kept.empty() || kept[0] == '#') continue;
    if (kept[0] == '[') {
      const std::string name = kept.substr(
          1, kept.find(']') == std::string::npos ? std::string::npos : kept.find(']') - 1);
      if (section || kept.size() == 1 || name.size() > qv::kPrinterNameMax) {
        m.result = 5;
        return m;
      }
      if (name.empty()) {  // "[]": the rules leave it open
        m.open = true;
        return m;
      }
      m.printer = name;
      section = true;
      continue;
    }
    if (!section) {
      m.result = 5;
      return m;
    }
    const std::size_t equals = kept.find('=');
    if (equals == std::string::npos) continue;
    apply(m.table, kept.substr(0, equals), kept.substr(equals + 1));
  }
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qv::fuzz::quietMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> in(data, size);
  std::FILE* stream = qv::fuzz::openBytes(in);
  qv::SettingsTable table;
  const int result = qv::readSettings(stream, table);
  std::fclose(stream);
  QV_FUZZ_CHECK(result == 0 || result == 5, "result %d", result);
  QV_FUZZ_CHECK(std::memchr(table.printerName, 0, sizeof table.printerName) != nullptr,
                "printer name without its end");
  for (int row = 0; row < qv::kSettingCount; ++row) {
    const qv::SettingEntry& e = table.rows[row];
    QV_FUZZ_CHECK(e.nIndex >= -1 && e.nIndex < (e.valueCount == 0 ? 1 : e.valueCount),
                  "row %d: value index %d of %d values", row, e.nIndex, e.valueCount);
  }

  const Model want = model(in);
  if (want.open) return 0;
  QV_FUZZ_CHECK(result == want.result, "result %d, the rules give %d", result, want.result);
  QV_FUZZ_CHECK(want.printer == table.printerName, "printer \"%s\", the rules give \"%s\"",
                table.printerName, want.printer.c_str());
  for (int row = 0; row < qv::kSettingCount; ++row) {
    const qv::SettingEntry& got = table.rows[row];
    const qv::SettingEntry& exp = want.table.rows[row];
    QV_FUZZ_CHECK(got.nIndex == exp.nIndex && got.number == exp.number,
                  "%s: value %d number %d, the rules give value %d number %d", got.key, got.nIndex,
                  got.number, exp.nIndex, exp.number);
  }
  return 0;
}
