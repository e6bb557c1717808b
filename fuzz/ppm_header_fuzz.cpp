// readPageHeader over arbitrary bytes, page after page as the job loop reads
// them, against a model of the header rules: tokens end at exactly one
// white-space byte, a "#" at the start of a token runs to the end of its line,
// the magic is the two bytes "P6" and nothing else, and the header ends with
// the byte after the maximum. The first input byte is the number of pixel bytes
// skipped after every header.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "job/ppm_reader.h"

namespace {

struct Expected {
  int result;
  std::size_t end;  // where the stream stands after a complete header
  bool open;        // a token longer than the reader's 70 bytes: no rule says what follows
};

bool headerSpace(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

Expected modelHeader(std::span<const uint8_t> in, std::size_t pos) {
  std::string token;
  int field = 0;
  bool comment = false;
  const std::size_t start = pos;
  while (pos < in.size()) {
    const uint8_t c = in[pos++];
    if (comment) {
      comment = c != '\n' && c != '\r';
      continue;
    }
    if (c == '#' && token.empty()) {
      comment = true;
      continue;
    }
    if (headerSpace(c)) {
      if (token.empty()) return {-1, pos, false};
      if (field == 0 && token != "P6") return {-1, pos, false};
      if (field == 3) return {0, pos, false};
      ++field;
      token.clear();
      continue;
    }
    token.push_back(static_cast<char>(c));
    if (token.size() > 70) return {-1, pos, true};
  }
  return {pos == start ? 1 : -1, pos, false};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qv::fuzz::quietMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  qv::fuzz::Reader reader(data, size);
  const std::size_t pixelBytes = reader.byte();
  const std::span<const uint8_t> in = reader.rest();
  std::FILE* stream = qv::fuzz::openBytes(in);
  std::size_t pos = 0;
  for (int page = 0; page < 64; ++page) {
    const Expected want = modelHeader(in, pos);
    const int got = qv::readPageHeader(stream);
    QV_FUZZ_CHECK(got == 0 || got == 1 || got == -1, "page %d: result %d", page, got);
    if (want.open) break;
    QV_FUZZ_CHECK(got == want.result, "page %d at byte %zu: result %d, the rules give %d", page,
                  pos, got, want.result);
    if (got != 0) break;
    const long at = std::ftell(stream);
    QV_FUZZ_CHECK(at >= 0 && static_cast<std::size_t>(at) == want.end,
                  "page %d: header ends at byte %ld, the rules end it at %zu", page, at, want.end);
    // The page's pixels, as many as the input still has.
    pos = want.end;
    for (std::size_t i = 0; i < pixelBytes && std::getc(stream) != EOF; ++i) ++pos;
  }
  std::fclose(stream);
  return 0;
}
