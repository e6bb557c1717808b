// The unit coder: coded rows for small inputs, the size guard, literal
// lengths and the pending buffer, and the room the first attempt needs.
#include "compress/unit_coder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "compress/test_support.h"
#include "compress/unit_decoder.h"

namespace qv {
namespace {

using test::Bytes;
using test::hex;
using test::toHex;

struct Plane {
  const char* name;
  const UnitCoderParams* params;
  RowCoder coder;
};
const Plane kCyan{"cyan", &kCyanUnitCoder, encodeCyanRow};
const Plane kMagenta{"magenta", &kMagentaUnitCoder, encodeMagentaRow};
const Plane kYellow{"yellow", &kYellowUnitCoder, encodeYellowRow};
const Plane kBlack{"black", &kBlackUnitCoder, encodeBlackRow};

// Codes a row with the plane's bound coder, checking that the general entry
// point gives the same bytes and checksum.
Bytes code(const Plane& plane, const Bytes& row, uint8_t& checksum) {
  Bytes out(unitCoderRoom(static_cast<uint32_t>(row.size()), *plane.params) + 16);
  Bytes viaParams(out.size());
  uint8_t sumViaParams = checksum;
  const uint32_t n =
      plane.coder(row.data(), out.data(), static_cast<uint32_t>(row.size()), &checksum);
  const uint32_t m = encodeUnitRow(row.data(), viaParams.data(), static_cast<uint32_t>(row.size()),
                                   &sumViaParams, *plane.params);
  out.resize(n);
  viaParams.resize(m);
  EXPECT_EQ(toHex(out), toHex(viaParams)) << plane.name;
  EXPECT_EQ(checksum, sumViaParams) << plane.name;
  return out;
}

void expectDecodes(const Plane& plane, const Bytes& coded, const Bytes& row) {
  Bytes back(row.size(), 0xA5);
  const DecodeResult r = decodeUnitRow(coded, back, *plane.params);
  ASSERT_TRUE(r.ok) << plane.name << ": " << r.error << " at " << r.offset;
  EXPECT_EQ(toHex(back), toHex(row)) << plane.name;
}

struct Example {
  const Plane* plane;
  Bytes row;
  const char* expected;
  uint8_t checksumIn;
  uint8_t checksumOut;
};

Bytes counting(int n) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), uint8_t{0});
  return b;
}

TEST(UnitCoder, CodesSmallRows) {
  const Bytes ramp = counting(16);
  const Example examples[] = {
      {&kCyan, {}, "", 0x10, 0x10},
      {&kCyan, hex("00 00"), "00", 0, 0x00},
      {&kCyan, hex("00*4"), "90 00 00", 0x10, 0xA0},
      {&kCyan, hex("00*8"), "B0 00 00", 0, 0xB0},
      {&kCyan, hex("00*32"), "F0 00 00 05", 0, 0xF5},
      {&kCyan, hex("FF*8"), "AF FF FF 8F 00 00", 0, 0x3C},
      {&kCyan, hex("55 AA 55 AA 55 AA 55 AA"), "42 55 AA 55 AA 55 AA 55 AA 00 00", 0, 0x3E},
      {&kCyan, hex("80 00*7"), "88 00 00 A0 00 00", 0, 0x28},
      {&kCyan, ramp, "45 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 00 00", 0, 0xBD},
      {&kCyan, hex("5A*200"), "40 5A 5A 5A 5A 5A 3F 0E", 0, 0x4F},
      {&kMagenta, hex("00"), "00", 0, 0x00},
      {&kMagenta, hex("00 00"), "84 00", 0, 0x84},
      {&kMagenta, hex("00*100"), "FC 00 30", 0, 0x2C},
      {&kMagenta, hex("FF*8"), "97 FF 83 C0", 0, 0xD9},
      {&kMagenta, hex("80 00*7"), "82 00 02 88 00", 0, 0x0C},
      {&kYellow, hex("00 00"), "90 00", 0, 0x90},
      {&kYellow, hex("00*8"), "D0 00", 0, 0xD0},
      {&kYellow, hex("00*32"), "F0 00 0E", 0, 0xFE},
      {&kYellow, hex("FF*8"), "CF FF 8F 00", 0, 0x5D},
      {&kYellow, ramp, "49 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 00", 0, 0xC1},
      {&kBlack, hex("00 00"), "90 00", 0, 0x90},
      {&kBlack, hex("00*8"), "D0 00", 0xFF, 0xCF},
      {&kBlack, hex("00*32"), "F0 00 0E", 0, 0xFE},
      {&kBlack, hex("FF*8"), "CF FF 8F 00", 0, 0x5D},
      {&kBlack, ramp, "49 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 00", 0, 0xC1},
      // A repeated group of two different units: a literal of two, then one
      // copy of the rest.
      {&kYellow, test::repeat(hex("12 34 56"), 10), "40 12 34 56 11", 0, 0xED},
  };
  for (const Example& e : examples) {
    SCOPED_TRACE(std::string(e.plane->name) + " " + toHex(e.row));
    uint8_t checksum = e.checksumIn;
    const Bytes coded = code(*e.plane, e.row, checksum);
    EXPECT_EQ(toHex(coded), toHex(hex(e.expected)));
    EXPECT_EQ(checksum, e.checksumOut);
    expectDecodes(*e.plane, coded, e.row);
  }
}

// The streak around runs and copies, with magenta's period of 4 units, where
// a unit and the one after it can both repeat the period next to a run.
TEST(UnitCoder, StreakAroundRunsAndCopies) {
  struct Case {
    const char* what;
    std::vector<uint32_t> units;
    const char* expected;
  };
  const Case cases[] = {
      // Literal 101 202 303 0F0, run (155, 2); 303 ends the run and repeats
      // unit 2, 0F0 repeats unit 3: a copy straight from segment start.
      {"copy at segment start",
       {0x101, 0x202, 0x303, 0x0F0, 0x155, 0x155, 0x303, 0x0F0, 0x155, 0x3FF, 0x3FF, 0x3FF},
       "42 40 60 2C 0C F0 85 55 02 8B FF"},
      // The second 155 of the run repeats unit 1 (streak 1), 303 repeats unit
      // 2 (streak 2); the run's end sets the streak back to 1, so 0F0, which
      // repeats unit 3, makes it exactly 2: a copy of two.
      {"streak is 1 after a run",
       {0x101, 0x155, 0x303, 0x0F0, 0x155, 0x155, 0x303, 0x0F0, 0x3FF, 0x3FF, 0x3FF, 0x3FF},
       "42 40 55 5C 0C F0 85 55 01 8F FF"},
      // After the run (155, 2) and the literal units 101 202, the units 155
      // 155 both repeat the period and the second equals the first: the copy
      // check comes before the run check, so a copy of two, not a run.
      {"copy before run",
       {0x155, 0x155, 0x101, 0x202, 0x155, 0x155, 0x3FF, 0x3FF, 0x3FF, 0x3FF, 0x3FF, 0x3FF},
       "85 55 40 40 60 20 01 97 FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes row = test::packUnits(c.units, 10);
    ASSERT_EQ(row.size(), 15u);
    uint8_t checksum = 0;
    const Bytes coded = code(kMagenta, row, checksum);
    EXPECT_EQ(toHex(coded), c.expected);
    expectDecodes(kMagenta, coded, row);
  }
}

// Fallback: magenta groups x z y y code as a literal of two and a run of two,
// 6 bytes for every 5, which the size guard replaces by the row as one literal.
TEST(UnitCoder, SizeGuardSendsTheRowAsOneLiteral) {
  std::vector<uint32_t> units;
  Bytes firstAttempt;
  for (uint32_t g = 0; g < 30; ++g) {
    const uint32_t x = 3 * g + 1, z = 3 * g + 2, y = 3 * g + 3;
    units.insert(units.end(), {x, z, y, y});
    firstAttempt.push_back(0x40);
    const Bytes xz = test::packUnits({x, z}, 10);
    firstAttempt.insert(firstAttempt.end(), xz.begin(), xz.end());
    firstAttempt.push_back(static_cast<uint8_t>(0x84 | y >> 8));
    firstAttempt.push_back(static_cast<uint8_t>(y));
  }
  const Bytes row = test::packUnits(units, 10);
  ASSERT_EQ(row.size(), 150u);
  ASSERT_EQ(firstAttempt.size(), 180u);

  Bytes out(unitCoderRoom(150, kMagentaUnitCoder), 0xEE);
  uint8_t checksum = 0x33;
  const uint32_t n = encodeMagentaRow(row.data(), out.data(), 150, &checksum);
  ASSERT_EQ(n, 152u);
  EXPECT_EQ(out[0], 0x7F);
  EXPECT_EQ(out[1], 0x37);
  EXPECT_TRUE(std::equal(row.begin(), row.end(), out.begin() + 2));
  EXPECT_EQ(checksum, test::byteSum(row, 0x33 + 0x7F + 0x37));
  // The first attempt's tail is left behind the result.
  EXPECT_TRUE(std::equal(firstAttempt.begin() + 152, firstAttempt.end(), out.begin() + 152));
  expectDecodes(kMagenta, Bytes(out.begin(), out.begin() + n), row);
}

// The guard lets a coded row of exactly E + 20 bytes through: 20 groups
// x z y y give 120 bytes for 100, 21 groups 126 for 105.
TEST(UnitCoder, SizeGuardBoundary) {
  for (uint32_t groups : {20u, 21u}) {
    std::vector<uint32_t> units;
    for (uint32_t g = 0; g < groups; ++g) {
      units.insert(units.end(), {3 * g + 1, 3 * g + 2, 3 * g + 3, 3 * g + 3});
    }
    const Bytes row = test::packUnits(units, 10);
    uint8_t checksum = 0;
    const Bytes coded = code(kMagenta, row, checksum);
    if (groups == 20) {
      EXPECT_EQ(coded.size(), row.size() + 20);
      EXPECT_EQ(coded[0], 0x40);
    } else {
      EXPECT_EQ(coded.size(), row.size() + 2);
      EXPECT_EQ(coded[0], 0x7F);
    }
    expectDecodes(kMagenta, coded, row);
  }
}

TEST(UnitCoder, FallbackPadsToWholeUnits) {
  // 20 groups x z y y and one more unit with only 4 of its 10 bits in the
  // row: 20 x 6 + 2 = 122 bytes > 121, so the fallback, whose 81 units need
  // one zero byte after the 101 row bytes.
  std::vector<uint32_t> units;
  for (uint32_t g = 0; g < 20; ++g)
    units.insert(units.end(), {4 * g + 1, 4 * g + 2, 500 + g, 500 + g});
  units.push_back(0x3C0);
  Bytes row = test::packUnits(units, 10);
  row.pop_back();  // 101 bytes, 808 bits: N = 81
  ASSERT_EQ(row.size(), 101u);
  Bytes out(unitCoderRoom(101, kMagentaUnitCoder), 0xEE);
  uint8_t checksum = 0;
  const uint32_t n = encodeMagentaRow(row.data(), out.data(), 101, &checksum);
  // 7F, extension of 81 - 65 = 16, the 101 bytes, then 102 - 101 = 1 zero.
  ASSERT_EQ(n, 104u);
  EXPECT_EQ(out[0], 0x7F);
  EXPECT_EQ(out[1], 0x10);
  EXPECT_TRUE(std::equal(row.begin(), row.end(), out.begin() + 2));
  EXPECT_EQ(out[103], 0x00);
  EXPECT_EQ(checksum, test::byteSum(row, 0x7F + 0x10));
}

// Units a b c a b c ...: never a run, never equal to the unit one period
// (2 or 4 units) before, so the whole row is literal.
std::vector<uint32_t> cycleUnits(std::size_t n, std::array<uint32_t, 3> abc) {
  std::vector<uint32_t> u(n);
  for (std::size_t i = 0; i < n; ++i) u[i] = abc[i % 3];
  return u;
}

struct Literal {
  const char* header;
  std::size_t units;
};
struct LiteralCase {
  const Plane* plane;
  std::size_t units;
  std::size_t rowBytes;
  std::vector<Literal> literals;
};

TEST(UnitCoder, LiteralLengthsAndThePendingBuffer) {
  const std::array<uint32_t, 3> cyanValues{0x12340, 0x56780, 0x9ABC0};
  // Low bits zero, so that a last unit cut by the row's end keeps its value.
  const std::array<uint32_t, 3> values12{0x120, 0x450, 0x780};
  const std::array<uint32_t, 3> values10{0x124, 0x248, 0x36C};
  const LiteralCase cases[] = {
      {&kCyan, 64, 160, {{"7E", 64}}},
      {&kCyan, 65, 162, {{"7F 00", 65}}},  // the last unit has 16 bits in the row
      {&kCyan, 320, 800, {{"7F FF 00", 320}}},
      // The pending buffer holds 2048 units: a cut literal keeps 2046, the
      // one at the row's end up to 2047.
      {&kCyan, 2047, 5117, {{"7F FF*7 C5", 2047}}},
      {&kCyan, 2048, 5120, {{"7F FF*7 C4", 2046}, {"40", 2}}},
      {&kCyan, 3000, 7500, {{"7F FF*7 C4", 2046}, {"7F FF FF FF 7C", 954}}},
      {&kYellow, 4095, 6142, {{"7F FF*15 CD", 4095}}},
      {&kYellow, 4096, 6144, {{"7F FF*15 CC", 4094}, {"40", 2}}},
      {&kBlack, 4097, 6145, {{"7F FF*15 CC", 4094}, {"41", 3}}},
      // Two cuts cost 17 bytes of headers each: past E + 20, so the size
      // guard sends the row as one literal after all.
      {&kBlack, 8190, 12285, {{"7F FF*31 DC", 8190}}},
      {&kMagenta, 4097, 5121, {{"7F FF*15 CC", 4094}, {"41", 3}}},
  };
  for (const LiteralCase& c : cases) {
    SCOPED_TRACE(std::string(c.plane->name) + " " + std::to_string(c.units) + " units");
    const unsigned w = c.plane->params->unitBits;
    const std::vector<uint32_t> units = cycleUnits(c.units, w == 20   ? cyanValues
                                                            : w == 12 ? values12
                                                                      : values10);
    Bytes row = test::packUnits(units, w);
    row.resize(c.rowBytes);  // drops only zero padding bits
    ASSERT_EQ(unitCount(static_cast<uint32_t>(c.rowBytes), *c.plane->params), c.units);
    Bytes expected;
    std::size_t at = 0;
    for (const Literal& l : c.literals) {
      expected = test::concat(expected, hex(l.header));
      const std::vector<uint32_t> part(units.begin() + at, units.begin() + at + l.units);
      expected = test::concat(expected, test::packUnits(part, w));
      at += l.units;
    }
    ASSERT_EQ(at, c.units);
    uint8_t checksum = 0;
    const Bytes coded = code(*c.plane, row, checksum);
    EXPECT_EQ(coded.size(), expected.size());
    EXPECT_TRUE(coded == expected);
    EXPECT_EQ(checksum, test::byteSum(expected));
    expectDecodes(*c.plane, coded, row);
  }
}

// The 4095 units of the yellow example, all different and never repeating
// the period (the last one has only 8 bits in the row).
TEST(UnitCoder, LongestLiteralAtTheRowEnd) {
  std::vector<uint32_t> units;
  for (uint32_t t = 0; t < 4094; ++t) units.push_back(t + 1 < 0xFF0 ? t + 1 : t + 2);
  units.push_back(0xFF0);
  Bytes row = test::packUnits(units, 12);
  row.pop_back();
  ASSERT_EQ(row.size(), 6142u);
  uint8_t checksum = 0;
  const Bytes coded = code(kYellow, row, checksum);
  const Bytes expected = test::concat(test::concat(hex("7F FF*15 CD"), row), hex("00"));
  ASSERT_EQ(coded.size(), 6160u);
  EXPECT_TRUE(coded == expected);
  expectDecodes(kYellow, coded, row);
}

TEST(UnitCoder, RunAndCopyCounts) {
  struct Case {
    const Plane* plane;
    Bytes row;
    const char* expected;
  };
  // Two units u v (low bits zero) over and over: a literal of two, then a
  // copy of the rest, also when the last unit is cut by the row's end.
  const Bytes uv = test::packUnits({0x12340, 0x56780}, 20);
  const Bytes uv66 = test::repeat(uv, 33);
  const Bytes uv65(uv66.begin(), uv66.begin() + 162);
  const Case cases[] = {
      // The largest direct counts and the first extended ones.
      {&kCyan, Bytes(17, 0), "E0 00 00"},         // 7 units
      {&kCyan, Bytes(20, 0), "F0 00 00 00"},      // 8 units
      {&kMagenta, Bytes(38, 0), "F8 00"},         // 31 units
      {&kMagenta, Bytes(40, 0), "FC 00 00"},      // 32 units
      {&kCyan, uv65, "40 12 34 05 67 80 3E"},     // copy of 63
      {&kCyan, uv66, "40 12 34 05 67 80 3F 00"},  // copy of 64
      // A run and a copy ending at a unit whose first byte alone differs:
      // zero units, then AB000 at byte 5; u v u v, then AB340 where u was.
      {&kCyan, test::packUnits({0, 0, 0xAB000, 0, 0, 0, 0, 0, 0, 0}, 20),
       "90 00 00 8A B0 00 E0 00 00"},
      {&kCyan,
       test::packUnits({0x12340, 0x56780, 0x12340, 0x56780, 0xAB340, 0x56780, 0xAB340, 0x56780,
                        0xAB340, 0x56780},
                       20),
       "40 12 34 05 67 80 01 8A B3 40 04"},
      // Runs and copies have no upper limit.
      // 10 000 bytes 00 in cyan: 4000 zero units, a run of 4000 with the
      // extension of 3992 (15 x FF, 167).
      {&kCyan, Bytes(10000, 0), "F0 00 00 FF*15 A7"},
      // 2000 bytes 00 in magenta: a run of 1600, extension of 1568.
      {&kMagenta, Bytes(2000, 0), "FC 00 FF*6 26"},
      // A cyan group of 5 bytes repeated 1000 times: literal of two, a copy
      // of 1998 (extension of 1934: 7 x FF, 149).
      {&kCyan, test::repeat(hex("C3 5A 96 E1 0F"), 1000), "40 C3 5A 96 E1 0F 3F FF*7 95"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plane->name);
    uint8_t checksum = 0;
    const Bytes coded = code(*c.plane, c.row, checksum);
    EXPECT_EQ(toHex(coded), toHex(hex(c.expected)));
    expectDecodes(*c.plane, coded, c.row);
  }
}

// The coder writes its first attempt straight into out: the worst rows must
// stay within unitCoderRoom. Each row is coded over two different fillers to
// find every byte written.
TEST(UnitCoder, FirstAttemptStaysWithinTheRoom) {
  std::mt19937 rng(7);
  std::vector<std::pair<const Plane*, Bytes>> rows;
  {
    // Magenta: literal of two, run of two.
    std::vector<uint32_t> u;
    for (uint32_t g = 0; u.size() < 2304; ++g) {
      const uint32_t y = (3 * g + 2) % 1020 + 1;
      u.insert(u.end(), {(3 * g) % 1020 + 1, (3 * g + 1) % 1020 + 1, y, y});
    }
    rows.push_back({&kMagenta, test::packUnits(u, 10)});
  }
  for (const Plane* p : {&kYellow, &kBlack}) {
    // Literal of three, run of two.
    std::vector<uint32_t> u;
    for (uint32_t g = 0; u.size() < 1920; ++g) {
      u.insert(u.end(), {(3 * g + 1) % 4000 + 1, (3 * g + 2) % 4000 + 1, 4001, 4002, 4002});
    }
    u.resize(1920);
    rows.push_back({p, test::packUnits(u, 12)});
  }
  for (const Plane* p : {&kCyan, &kMagenta, &kYellow, &kBlack}) {
    for (int i = 0; i < 20; ++i) {
      const std::size_t length = std::uniform_int_distribution<std::size_t>(1, 2880)(rng);
      rows.push_back({p, test::makeRow(test::RowKind::Random, length, rng)});
      rows.push_back({p, test::makeRow(test::RowKind::Halftone, length, rng)});
    }
  }
  uint32_t worstMagenta = 0;
  for (const auto& [plane, row] : rows) {
    const uint32_t e = static_cast<uint32_t>(row.size());
    const uint32_t room = unitCoderRoom(e, *plane->params);
    uint32_t written = 0;
    for (uint8_t filler : {uint8_t{0x00}, uint8_t{0xFF}}) {
      Bytes out(room + 64, filler);
      uint8_t checksum = 0;
      const uint32_t n = plane->coder(row.data(), out.data(), e, &checksum);
      EXPECT_LE(n, e + 20);
      for (uint32_t i = static_cast<uint32_t>(out.size()); i-- > 0;) {
        if (out[i] != filler) {
          written = std::max(written, i + 1);
          break;
        }
      }
    }
    EXPECT_LE(written, room) << plane->name << " E=" << e;
    if (plane == &kMagenta && e == 2880) worstMagenta = std::max(worstMagenta, written);
  }
  // The magenta worst case really does reach past E by about a fifth.
  EXPECT_GE(worstMagenta, 3450u);
  EXPECT_EQ(unitCoderRoom(2880, kMagentaUnitCoder), 3464u);
  EXPECT_EQ(unitCoderRoom(2880, kCyanUnitCoder), 3464u);
  EXPECT_EQ(unitCoderRoom(2880, kYellowUnitCoder), 3464u);
}

// Parameters other than the four planes' run the same algorithm; a small
// pending buffer exercises the literal cut on every row.
TEST(UnitCoder, OtherParametersRoundTrip) {
  const UnitCoderParams params[] = {
      {12, 3, 100, 3, 4, 1},
      {8, 1, 3, 7, 0, 1},
      {20, 5, 64, 3, 4, 2},
  };
  std::mt19937 rng(11);
  for (const UnitCoderParams& p : params) {
    ASSERT_TRUE(isValidUnitCoder(p));
    for (test::RowKind kind : {test::RowKind::Random, test::RowKind::Halftone, test::RowKind::Group,
                               test::RowKind::Sparse}) {
      const Bytes row = test::makeRow(kind, 1000, rng);
      Bytes out(unitCoderRoom(1000, p));
      uint8_t checksum = 0;
      const uint32_t n = encodeUnitRow(row.data(), out.data(), 1000, &checksum, p);
      out.resize(n);
      EXPECT_EQ(checksum, test::byteSum(out));
      Bytes back(1000);
      const DecodeResult r = decodeUnitRow(out, back, p);
      ASSERT_TRUE(r.ok) << r.error << " at " << r.offset;
      EXPECT_TRUE(back == row) << test::name(kind);
    }
  }
  Bytes out(8, 0xEE);
  uint8_t checksum = 0x42;
  const Bytes row(4, 0xFF);
  EXPECT_EQ(
      encodeUnitRow(row.data(), out.data(), 4, &checksum, UnitCoderParams{16, 2, 64, 3, 4, 1}), 0u);
  EXPECT_EQ(checksum, 0x42);
  EXPECT_EQ(out, Bytes(8, 0xEE));
}

}  // namespace
}  // namespace qv
