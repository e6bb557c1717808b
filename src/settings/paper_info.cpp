#include "settings/paper_info.h"

#include <cctype>
#include <cstring>
#include <string>

#include "settings/media_tables.h"
#include "settings/report_error.h"

namespace qv {
namespace {

constexpr size_t kHeaderWordMax = 63;
constexpr size_t kPaperWordMax = 1024;

bool isSpace(int c) {
  return c != EOF && std::isspace(static_cast<unsigned char>(c));
}

void skipSpace(std::FILE* f) {
  int c;
  while (isSpace(c = std::getc(f))) {
  }
  if (c != EOF) std::ungetc(c, f);
}

// One word of at most max characters. A longer word would either be cut into
// two words, putting every later record out of step, or be compared by a part of
// itself; both misread the file, so it counts as malformed.
bool readWord(std::FILE* f, size_t max, std::string& word) {
  skipSpace(f);
  word.clear();
  int c;
  while ((c = std::getc(f)) != EOF && !isSpace(c)) {
    if (word.size() == max) return false;
    word.push_back(static_cast<char>(c));
  }
  if (c != EOF) std::ungetc(c, f);
  return !word.empty();
}

// A decimal integer with an optional sign, as scanf's %d reads one; kept modulo
// 2^32 since only its low 16 bits are stored.
bool readInteger(std::FILE* f, uint32_t& value) {
  skipSpace(f);
  int c = std::getc(f);
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = std::getc(f);
  }
  if (c == EOF || !std::isdigit(c)) {
    if (c != EOF) std::ungetc(c, f);
    return false;
  }
  value = 0;
  for (; c != EOF && std::isdigit(c); c = std::getc(f))
    value = value * 10u + static_cast<uint32_t>(c - '0');
  if (c != EOF) std::ungetc(c, f);
  if (negative) value = 0u - value;
  return true;
}

// Far above any real paper-information file: a stream of more records is refused.
constexpr int kMaxRecords = 1 << 16;

int searchRecords(std::FILE* f, const char* paper, JobSettings& settings) {
  const size_t paperLength = std::strlen(paper);
  std::string word;
  bool headerRead = false;
  for (int records = 0; !std::feof(f); ++records) {
    if (records == kMaxRecords) return Error::kMalformedPaperInfo;
    if (!headerRead) {
      for (int i = 0; i < 4; ++i) {
        if (!readWord(f, kHeaderWordMax, word)) return Error::kMalformedPaperInfo;
      }
      headerRead = true;
    } else {
      uint32_t width = 0;
      uint32_t height = 0;
      if (!readWord(f, kPaperWordMax, word) || !readInteger(f, width) || !readInteger(f, height)) {
        return Error::kMalformedPaperInfo;
      }
      if (word.compare(0, paperLength, paper) == 0 && word.size() > paperLength &&
          word[paperLength] == ':') {
        settings.printWidth = static_cast<int16_t>(width);
        settings.printHeight = static_cast<int16_t>(height);
        return Error::kNone;
      }
    }
    skipSpace(f);  // so that the end of the file is seen right after the last record
    int c = std::getc(f);
    if (c != EOF) std::ungetc(c, f);
  }
  return Error::kPaperNotFound;
}

}  // namespace

int readPaperInfo(const char* path, const SettingsTable& table, JobSettings& settings) {
  const char* paper = lookupSetting(table, "PageSize");
  if (!paper) paper = "";
  std::FILE* file = std::fopen(path, "r");
  if (!file) return reportError(Error::kCannotOpen, path);
  int result = searchRecords(file, paper, settings);
  // A read error is not the file's end: the file could not be read at all.
  if (result != Error::kNone && std::ferror(file)) {
    std::fclose(file);
    return reportError(Error::kCannotOpen, path);
  }
  std::fclose(file);
  return result == 0 ? Error::kNone : reportError(result, paper);
}

int builtInPaperInfo(const SettingsTable& table, JobSettings& settings) {
  const char* name = lookupSetting(table, "PageSize");
  const PaperSize* paper = name ? paperNamed(name) : nullptr;
  if (!paper) return reportError(Error::kPaperNotFound, name ? name : "");
  settings.printWidth = paper->printWidth;
  settings.printHeight = paper->printHeight;
  return Error::kNone;
}

}  // namespace qv
