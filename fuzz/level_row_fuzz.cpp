// decodeLevelRow over arbitrary coded bytes into a row of a length the input
// picks. It must agree with its two passes taken one after the other
// (unpackRepeats, then decodeLevels): both decode, to the same row, or neither
// does. A row that decodes holds reduced bytes only and must code again, within
// E bytes, to bytes that decode to the same row.
//
// Input: bytes 0-1 the row length E (mod 4101), the rest the coded row.
#include <cstdint>
#include <vector>

#include "compress/level_coder.h"
#include "compress/level_decoder.h"
#include "compress/repeat_decoder.h"
#include "compress/row_coder.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  qv::fuzz::Reader reader(data, size);
  const uint32_t e = reader.u16() % (qv::kMaxLevelRowBytes + 1);
  const std::span<const uint8_t> coded = reader.rest();

  std::vector<uint8_t> row(e);
  const qv::DecodeResult whole = qv::decodeLevelRow(coded, row);

  // Every level code gives at least one row byte: room for E codes is enough
  // for any row that decodes.
  std::vector<uint8_t> codes(e);
  std::size_t count = 0;
  std::vector<uint8_t> twoPass(e);
  const bool unpacked = qv::unpackRepeats(coded, codes, count).ok;
  const bool passes = unpacked && qv::decodeLevels({codes.data(), count}, twoPass).ok;
  QV_FUZZ_CHECK(whole.ok == passes, "E %u: the row %s, its two passes %s", e,
                whole.ok ? "decodes" : "does not decode", passes ? "do" : "do not");
  if (!whole.ok) return 0;
  QV_FUZZ_CHECK(row == twoPass, "E %u: the two passes give another row", e);
  for (uint32_t i = 0; i < e; ++i) {
    QV_FUZZ_CHECK(qv::reduceLevelByte(row[i]) == row[i], "byte %u decodes to %#x, not a level", i,
                  row[i]);
  }

  std::vector<uint8_t> again(e + 1, 0xEE);
  uint8_t checksum = 0;
  const uint32_t n = qv::encodeLevelRow(row.data(), again.data(), e, &checksum);
  QV_FUZZ_CHECK(n <= e && again[e] == 0xEE, "E %u: coded again in %u bytes", e, n);
  std::vector<uint8_t> back(e, 0xA5);
  const qv::DecodeResult r = qv::decodeLevelRow({again.data(), n}, back);
  QV_FUZZ_CHECK(r.ok && back == row, "E %u: coded again, the row does not come back", e);
  return 0;
}
