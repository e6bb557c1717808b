// decodeLevels over arbitrary level codes into a row of a length the input
// picks. A row that decodes holds reduced bytes only (as the printer receives
// them), and must code again, through encodeLevels alone and through the whole
// level coder, to codes that decode to the same row. Codes that do not decode
// are taken as a row instead and go through the same round trips (as the
// reduced row).
//
// Input: bytes 0-1 the row length E (mod 4101), the rest the codes.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "compress/level_coder.h"
#include "compress/level_decoder.h"
#include "compress/row_coder.h"
#include "fuzz_support.h"

namespace {

void roundTrip(std::span<const uint8_t> row) {
  const uint32_t e = static_cast<uint32_t>(row.size());
  std::vector<uint8_t> reduced(row.begin(), row.end());
  for (uint8_t& b : reduced) b = qv::reduceLevelByte(b);

  std::vector<uint8_t> codes(e + 1, 0xEE);
  const uint32_t count = qv::encodeLevels(row.data(), e, codes.data());
  QV_FUZZ_CHECK(count <= e && codes[e] == 0xEE, "E %u: %u level codes", e, count);
  std::vector<uint8_t> back(e, 0xA5);
  qv::DecodeResult r = qv::decodeLevels({codes.data(), count}, back);
  QV_FUZZ_CHECK(r.ok, "E %u: own level codes do not decode: %.*s at %zu", e,
                static_cast<int>(r.error.size()), r.error.data(), r.offset);
  QV_FUZZ_CHECK(back == reduced, "E %u: level codes decode to another row", e);

  std::vector<uint8_t> coded(e + 1, 0xEE);
  uint8_t checksum = 0x77;
  const uint32_t n = qv::encodeLevelRow(row.data(), coded.data(), e, &checksum);
  QV_FUZZ_CHECK(n <= e && coded[e] == 0xEE, "E %u: coded row of %u bytes", e, n);
  QV_FUZZ_CHECK(checksum == qv::addToChecksum(0x77, coded.data(), coded.data() + n),
                "E %u: checksum off", e);
  std::fill(back.begin(), back.end(), 0xA5);
  r = qv::decodeLevelRow({coded.data(), n}, back);
  QV_FUZZ_CHECK(r.ok, "E %u: own coded row does not decode: %.*s at %zu", e,
                static_cast<int>(r.error.size()), r.error.data(), r.offset);
  QV_FUZZ_CHECK(back == reduced, "E %u: coded row decodes to another row", e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  qv::fuzz::Reader reader(data, size);
  const uint32_t e = reader.u16() % (qv::kMaxLevelRowBytes + 1);
  const std::span<const uint8_t> codes = reader.rest();

  std::vector<uint8_t> row(e);
  if (qv::decodeLevels(codes, row).ok) {
    for (uint32_t i = 0; i < e; ++i) {
      QV_FUZZ_CHECK(qv::reduceLevelByte(row[i]) == row[i], "byte %u decodes to %#x, not a level", i,
                    row[i]);
    }
    roundTrip(row);
  } else {
    roundTrip(codes.subspan(0, std::min<std::size_t>(codes.size(), qv::kMaxLevelRowBytes)));
  }
  return 0;
}
