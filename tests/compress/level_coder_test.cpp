// The level coder: level codes and final output for small rows, the level
// reduction, joined runs, and the refusal of overlong rows.
#include "compress/level_coder.h"

#include <gtest/gtest.h>

#include "compress/level_decoder.h"
#include "compress/test_support.h"

namespace qv {
namespace {

using test::Bytes;
using test::hex;
using test::toHex;

Bytes levels(const Bytes& row) {
  Bytes codes(row.size() + 1);
  codes.resize(encodeLevels(row.data(), static_cast<uint32_t>(row.size()), codes.data()));
  return codes;
}

Bytes reduced(Bytes row) {
  for (auto& b : row) b = reduceLevelByte(b);
  return row;
}

struct Example {
  Bytes row;
  const char* levelCodes;
  const char* output;  // nullptr: the level codes unchanged
  uint8_t checksum;    // of the output, from 0
};

TEST(LevelCoder, CodesSmallRows) {
  Bytes ramp(16);
  for (int i = 0; i < 16; ++i) ramp[i] = static_cast<uint8_t>(i);
  const Example examples[] = {
      {{}, "", nullptr, 0x00},
      {hex("00"), "10", nullptr, 0x10},
      {hex("00*4"), "13", nullptr, 0x13},
      {hex("00*8"), "17", nullptr, 0x17},
      {hex("00*9"), "17 10", nullptr, 0x27},
      {hex("00*20"), "17 17 13", nullptr, 0x41},
      {hex("00*100"), "17*12 13", "03 06 17 13", 0x33},
      {hex("00*200"), "17*25", "03 13 17", 0x2D},
      {hex("FF"), "18", nullptr, 0x18},
      {hex("FF*20"), "1F 1F 1B", nullptr, 0x59},
      {hex("FF*100"), "1F*12 1B", "03 06 1F 1B", 0x43},
      // Level reduction.
      {hex("11"), "10", nullptr, 0x10},
      {hex("12"), "40", nullptr, 0x40},
      {hex("03"), "40", nullptr, 0x40},
      {hex("F3"), "C1", nullptr, 0xC1},
      {hex("3F"), "4F", nullptr, 0x4F},
      {hex("30"), "A0", nullptr, 0xA0},
      // Joined runs.
      {hex("00 00 F0"), "B7", nullptr, 0xB7},
      {hex("FF 00"), "80", nullptr, 0x80},
      {hex("00 FF"), "27", nullptr, 0x27},
      {hex("FF FF 20"), "89", nullptr, 0x89},
      {hex("00 2F"), "20", nullptr, 0x20},
      {hex("00 0F"), "37", nullptr, 0x37},
      {hex("00 04"), "31", nullptr, 0x31},
      {hex("FF F4"), "CA", nullptr, 0xCA},
      {hex("FF 2F"), "E1", nullptr, 0xE1},
      {ramp, "38 40 41 41 42 42 43 43 44 44 45 45 46 47", nullptr, 0xA3},
      {hex("55 AA 55 AA 55 AA 55 AA"), "51 6C 51 6C 51 6C 51 6C", nullptr, 0xF4},
      {test::repeat(hex("12 34"), 12),
       "40 49 40 49 40 49 40 49 40 49 40 49 40 49 40 49 40 49 40 49 40 49 40 49", "07 07 40 49",
       0x97},
      {test::repeat(hex("12 34 56"), 8),
       "40 49 52 40 49 52 40 49 52 40 49 52 40 49 52 40 49 52 40 49 52 40 49 52", "0F 05 40 49 52",
       0xEF},
      {hex("88*30"), "63*30", "03 18 63", 0x7E},
      {hex("FF*5 F2"), "19 D9", nullptr, 0xF2},
      {hex("FF*6 2F"), "19 F9", nullptr, 0x12},
      {hex("00*4 20"), "10 B8", nullptr, 0xC8},
      {hex("00*4 2F"), "11 28", nullptr, 0x39},
      {hex("FF*5 00"), "1C 10", nullptr, 0x2C},
      {hex("00*3 FF"), "12 18", nullptr, 0x2A},
      {hex("00*5 F4"), "14 C2", nullptr, 0xD6},
      {hex("FF FF 04"), "19 41", nullptr, 0x5A},
  };
  for (const Example& e : examples) {
    SCOPED_TRACE(toHex(e.row));
    const Bytes codes = levels(e.row);
    EXPECT_EQ(toHex(codes), toHex(hex(e.levelCodes)));

    Bytes out(e.row.size() + 8, 0xEE);
    uint8_t checksum = 0;
    const uint32_t n =
        encodeLevelRow(e.row.data(), out.data(), static_cast<uint32_t>(e.row.size()), &checksum);
    // Nothing is written past the result.
    EXPECT_EQ(Bytes(out.begin() + n, out.end()), Bytes(out.size() - n, 0xEE));
    out.resize(n);
    EXPECT_EQ(toHex(out), toHex(hex(e.output ? e.output : e.levelCodes)));
    EXPECT_EQ(checksum, e.checksum);

    Bytes back(e.row.size(), 0xEE);
    const DecodeResult r = decodeLevelRow(out, back);
    ASSERT_TRUE(r.ok) << r.error << " at " << r.offset;
    EXPECT_EQ(toHex(back), toHex(reduced(e.row)));
  }
}

// Every byte after every pending run of 0 to 20 bytes 00 or FF: one case per
// branch of the coder, each decoded back to the reduced row, with the code
// count no larger than the row.
TEST(LevelCoder, EveryByteAfterEveryPendingRun) {
  for (uint8_t runByte : {uint8_t{0x00}, uint8_t{0xFF}}) {
    for (std::size_t run = 0; run <= 20; ++run) {
      for (int b = 0; b < 256; ++b) {
        Bytes row(run, runByte);
        row.push_back(static_cast<uint8_t>(b));
        const Bytes codes = levels(row);
        ASSERT_LE(codes.size(), row.size());
        Bytes back(row.size());
        const DecodeResult r = decodeLevels(codes, back);
        ASSERT_TRUE(r.ok) << toHex(row) << ": " << r.error;
        ASSERT_EQ(back, reduced(row)) << toHex(row);
      }
    }
  }
}

// The tail of a pending run joins the next byte's code as far as that code
// can carry it; the rest is flushed in codes of up to 8.
TEST(LevelCoder, JoinsTheTailOfALongRun) {
  struct Case {
    Bytes row;
    const char* codes;
  };
  const Case cases[] = {
      {hex("00*13 F0"), "17 11 BF"},  // up to 3 bytes 00 before F0
      {hex("00*12 20"), "17 10 B8"},  // up to 3 bytes 00 before (h, 0)
      {hex("00*11 2F"), "17 10 28"},  // up to 2 bytes 00 before (h, F)
      {hex("00*11 02"), "17 10 38"},  // up to 2 bytes 00 before (0, l)
      {hex("00*11 F2"), "17 12 C1"},  // a run of 00 before (F, l) is flushed whole
      {hex("00*11 22"), "17 12 48"},  // ... and before (h, l)
      {hex("00*3 FF"), "12 18"},      // 00 before FF joins only whole, at most 2
      {hex("FF*13 20"), "1F 18 99"},  // up to 4 bytes FF before (h, 0)
      {hex("FF*13 2F"), "1F 18 F9"},  // up to 4 bytes FF before (h, F)
      {hex("FF*12 F2"), "1F 18 D9"},  // up to 3 bytes FF before (F, l)
      {hex("FF*11 02"), "1F 1A 40"},  // a run of FF before (0, l) is flushed whole
      {hex("FF*11 22"), "1F 1A 48"},  // ... and before (h, l)
      {hex("FF*4 00"), "98"},         // FF before 00 joins only whole, at most 4
      {hex("FF*5 00 00"), "1C 11"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toHex(levels(c.row)), toHex(hex(c.codes))) << toHex(c.row);
  }
}

TEST(LevelCoder, RefusesRowsAboveTheBuffer) {
  const Bytes row(4101, 0x37);
  Bytes out(4200, 0xEE);
  uint8_t checksum = 0x5C;
  EXPECT_EQ(encodeLevelRow(row.data(), out.data(), 4101, &checksum), 0u);
  EXPECT_EQ(checksum, 0x5C);
  EXPECT_EQ(out, Bytes(4200, 0xEE));

  // 4100 bytes still fit: all different reduced bytes, one code each.
  Bytes longest(4100);
  for (std::size_t i = 0; i < longest.size(); ++i) {
    longest[i] = static_cast<uint8_t>(0x22 + 2 * (i % 7) + 0x20 * (i % 6));
  }
  const uint32_t n = encodeLevelRow(longest.data(), out.data(), 4100, &checksum);
  ASSERT_GT(n, 0u);
  Bytes back(4100);
  ASSERT_TRUE(decodeLevelRow(std::span<const uint8_t>(out.data(), n), back).ok);
  EXPECT_EQ(back, reduced(longest));
}

}  // namespace
}  // namespace qv
