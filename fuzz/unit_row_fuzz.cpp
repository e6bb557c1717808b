// decodeUnitRow over arbitrary codes, with a plane's coder parameters or any
// parameters the coder can run. Whatever decodes must code again, within the
// coder's room and its limit of E + 20 bytes (or else as the guard's one
// literal of the row), with the checksum of the bytes it returns, and decode
// to the same row. Codes that do not decode are taken as a
// row instead and go through the same round trip. For a plane's parameters the
// plane's own coder must code exactly what the general coder codes.
//
// Input: byte 0 picks the parameters (0-3 the planes K C M Y, else bytes 1-4
// make them), bytes 5-6 the row length E (mod 2881), the rest are the codes.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "compress/row_coder.h"
#include "compress/unit_coder.h"
#include "compress/unit_decoder.h"
#include "fuzz_support.h"

namespace {

struct Plane {
  const qv::UnitCoderParams* params;
  qv::RowCoder coder;
};
constexpr Plane kPlanes[] = {{&qv::kBlackUnitCoder, qv::encodeBlackRow},
                             {&qv::kCyanUnitCoder, qv::encodeCyanRow},
                             {&qv::kMagentaUnitCoder, qv::encodeMagentaRow},
                             {&qv::kYellowUnitCoder, qv::encodeYellowRow}};

uint8_t sum(const uint8_t* p, std::size_t n, uint8_t start) {
  return qv::addToChecksum(start, p, p + n);
}

// Codes the row and decodes it back; the row must survive.
void roundTrip(std::span<const uint8_t> row, const qv::UnitCoderParams& p, qv::RowCoder plane) {
  const uint32_t e = static_cast<uint32_t>(row.size());
  std::vector<uint8_t> coded(qv::unitCoderRoom(e, p));
  uint8_t checksum = 0x5A;
  const uint32_t n = qv::encodeUnitRow(row.data(), coded.data(), e, &checksum, p);
  QV_FUZZ_CHECK(checksum == sum(coded.data(), n, 0x5A), "E %u: checksum off", e);
  if (n > e + 20) {
    // The planes' rows always fit. Narrow units give so many units that even
    // the guard's fallback, one literal of the row, passes E + 20: then the
    // result must be that literal (its header, the row bytes, zero fill).
    QV_FUZZ_CHECK(!plane, "E %u: coded in %u bytes, beyond E + 20", e, n);
    const uint32_t units = qv::unitCount(e, p);
    std::vector<uint8_t> literal;
    if (units <= 64) {
      literal.push_back(static_cast<uint8_t>(0x40 | (units - 2)));
    } else {
      literal.resize(1 + qv::countExtensionSize(units - 65), 0x7F);
      qv::countExtension(literal.data() + 1, units - 65);
    }
    literal.insert(literal.end(), row.begin(), row.end());
    literal.resize(literal.size() + (uint64_t{units} * p.unitBits + 7) / 8 - e, 0);
    QV_FUZZ_CHECK(n == literal.size() && std::equal(literal.begin(), literal.end(), coded.begin()),
                  "E %u W %u: coded in %u bytes, beyond E + 20, and not as one literal", e,
                  p.unitBits, n);
  }
  if (plane) {
    std::vector<uint8_t> own(coded.size());
    uint8_t ownSum = 0x5A;
    const uint32_t m = plane(row.data(), own.data(), e, &ownSum);
    QV_FUZZ_CHECK(
        m == n && std::equal(own.begin(), own.begin() + m, coded.begin()) && ownSum == checksum,
        "E %u: the plane's coder gives %u bytes, the general coder %u", e, m, n);
  }
  std::vector<uint8_t> back(e, 0xA5);
  const qv::DecodeResult r = qv::decodeUnitRow({coded.data(), n}, back, p);
  QV_FUZZ_CHECK(r.ok, "E %u W %u P %u: own codes do not decode: %.*s at %zu", e, p.unitBits,
                p.period, static_cast<int>(r.error.size()), r.error.data(), r.offset);
  QV_FUZZ_CHECK(std::equal(back.begin(), back.end(), row.begin()),
                "E %u W %u P %u: decoded row differs", e, p.unitBits, p.period);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  qv::fuzz::Reader reader(data, size);
  const uint8_t pick = reader.byte();
  const uint8_t a = reader.byte(), b = reader.byte(), c = reader.byte(), d = reader.byte();
  qv::UnitCoderParams params = *kPlanes[pick % 4].params;
  qv::RowCoder plane = kPlanes[pick % 4].coder;
  if (pick >= 4) {
    // A control byte of 7 - F unit bits and a count field of F bits, then 0 to 2
    // value bytes.
    const uint8_t high = a % 7, valueBytes = b % 3;
    params = {static_cast<uint8_t>(high + 8 * valueBytes),
              static_cast<uint8_t>(1 + c % 16),
              static_cast<uint16_t>(3 + (d | b >> 2 << 8) % 4094),
              static_cast<uint8_t>(7 - high),
              high,
              valueBytes};
    plane = nullptr;
    if (!qv::isValidUnitCoder(params)) return 0;
  }
  const uint32_t e = reader.u16() % 2881u;
  const std::span<const uint8_t> codes = reader.rest();

  std::vector<uint8_t> row(e);
  if (qv::decodeUnitRow(codes, row, params).ok) {
    roundTrip(row, params, plane);
  } else {
    roundTrip(codes.subspan(0, std::min<std::size_t>(codes.size(), 2880)), params, plane);
  }
  return 0;
}
