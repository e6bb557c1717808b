// readPaperInfo over an arbitrary file, for a paper size the first input byte
// picks, against a model of the file's rules: four header words of at most 63
// bytes, then records of a word of at most 1024 bytes and two decimal numbers;
// the first record whose word is the paper name and ":" gives the printable
// size, kept to 16 bits; a record that is not a word and two numbers ends the
// search as malformed.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "settings/job_settings.h"
#include "settings/media_tables.h"
#include "settings/paper_info.h"

namespace {

bool space(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

struct Model {
  std::span<const uint8_t> in;
  std::size_t pos = 0;
  bool open = false;  // a word longer than its limit: no rule says what follows

  void skipSpace() {
    while (pos < in.size() && space(in[pos])) ++pos;
  }
  bool word(std::size_t max, std::string& w) {
    skipSpace();
    w.clear();
    while (pos < in.size() && !space(in[pos])) w.push_back(static_cast<char>(in[pos++]));
    if (w.size() > max) open = true;
    return !w.empty();
  }
  bool integer(uint16_t& value) {
    skipSpace();
    bool negative = false;
    if (pos < in.size() && (in[pos] == '+' || in[pos] == '-')) negative = in[pos++] == '-';
    if (pos == in.size() || in[pos] < '0' || in[pos] > '9') return false;
    uint32_t v = 0;
    for (; pos < in.size() && in[pos] >= '0' && in[pos] <= '9'; ++pos) {
      v = (v * 10 + (in[pos] - '0')) & 0xFFFF;
    }
    value = static_cast<uint16_t>(negative ? 0x10000 - v : v);
    return true;
  }

  // 0 with the size, 6 or 7. The header is read even from an empty file; after
  // it, the blanks behind every record show where the file ends.
  int search(const std::string& paper, int16_t& width, int16_t& height) {
    std::string w;
    for (int i = 0; i < 4; ++i) {
      if (!word(63, w)) return 6;
    }
    for (skipSpace(); pos < in.size(); skipSpace()) {
      uint16_t x = 0, y = 0;
      if (!word(1024, w) || !integer(x) || !integer(y)) return 6;
      if (w.compare(0, paper.size() + 1, paper + ":") == 0) {
        width = static_cast<int16_t>(x);
        height = static_cast<int16_t>(y);
        return 0;
      }
    }
    return 7;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qv::fuzz::quietMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  qv::fuzz::Reader reader(data, size);
  const qv::PaperSize& paper = qv::kPaperSizes[reader.byte() % std::size(qv::kPaperSizes)];
  const std::span<const uint8_t> file = reader.rest();
  const std::string path = qv::fuzz::writeScratch("paperinfo", file);

  qv::SettingsTable table;
  QV_FUZZ_CHECK(qv::setEnumParam(table, qv::Row::kPageSize, paper.setting) == 0, "no page size %s",
                paper.setting);
  qv::JobSettings settings;
  const int result = qv::readPaperInfo(path.c_str(), table, settings);

  Model model{file};
  int16_t width = 0, height = 0;
  const int want = model.search(paper.setting, width, height);
  if (model.open) return 0;
  QV_FUZZ_CHECK(result == want, "%s: result %d, the rules give %d", paper.setting, result, want);
  if (want == 0) {
    QV_FUZZ_CHECK(settings.printWidth == width && settings.printHeight == height,
                  "%s: %d x %d, the rules give %d x %d", paper.setting, settings.printWidth,
                  settings.printHeight, width, height);
  }
  return 0;
}
