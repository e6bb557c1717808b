// unpackRepeats over arbitrary bytes into room for a number of level codes the
// input picks. What unpacks must be level codes only (every one 0x10 or more),
// no more than the room, and pack again (into no more bytes than there are
// codes, with the checksum of what it writes) to bytes that unpack to the same
// codes. Bytes that do not unpack are taken as level codes instead (raised to
// 0x10 where below) and go through the same round trip.
//
// Input: bytes 0-1 the room in codes (mod 8193), the rest the packed bytes.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "compress/repeat_coder.h"
#include "compress/repeat_decoder.h"
#include "compress/row_coder.h"
#include "fuzz_support.h"

namespace {

void roundTrip(std::span<const uint8_t> codes) {
  const uint32_t count = static_cast<uint32_t>(codes.size());
  std::vector<uint8_t> packed(count + 1, 0xEE);  // one guard byte
  uint8_t checksum = 0x33;
  const uint32_t n = qv::packRepeats(codes.data(), count, packed.data(), &checksum);
  QV_FUZZ_CHECK(n <= count, "%u codes packed into %u bytes", count, n);
  QV_FUZZ_CHECK(packed[count] == 0xEE, "%u codes: a byte written past the codes' length", count);
  QV_FUZZ_CHECK(checksum == qv::addToChecksum(0x33, packed.data(), packed.data() + n),
                "%u codes: checksum off", count);
  std::vector<uint8_t> back(count);
  std::size_t got = 0;
  const qv::DecodeResult r = qv::unpackRepeats({packed.data(), n}, back, got);
  QV_FUZZ_CHECK(r.ok, "%u codes: packed bytes do not unpack: %.*s at %zu", count,
                static_cast<int>(r.error.size()), r.error.data(), r.offset);
  QV_FUZZ_CHECK(got == count && std::equal(back.begin(), back.end(), codes.begin()),
                "%u codes unpack to %zu other codes", count, got);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  qv::fuzz::Reader reader(data, size);
  const std::size_t room = reader.u16() % 8193u;
  const std::span<const uint8_t> packed = reader.rest();

  std::vector<uint8_t> codes(room);
  std::size_t count = 0;
  if (qv::unpackRepeats(packed, codes, count).ok) {
    QV_FUZZ_CHECK(count <= room, "%zu codes in room for %zu", count, room);
    for (std::size_t i = 0; i < count; ++i) {
      QV_FUZZ_CHECK(codes[i] >= 0x10, "code %zu is %#x, below every level code", i, codes[i]);
    }
    roundTrip({codes.data(), count});
  } else {
    std::vector<uint8_t> raised(packed.begin(), packed.end());
    for (uint8_t& b : raised) b = std::max<uint8_t>(b, 0x10);
    roundTrip(raised);
  }
  return 0;
}
