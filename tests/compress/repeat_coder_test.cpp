// The repeat coder: the coded examples for every rule and kind of match,
// the length limit of a match, and the bytes left in the window.
#include "compress/repeat_coder.h"

#include <gtest/gtest.h>

#include "compress/repeat_decoder.h"
#include "compress/test_support.h"

namespace qv {
namespace {

using test::Bytes;
using test::hex;
using test::toHex;

Bytes pack(const Bytes& codes, uint8_t& checksum) {
  Bytes out(codes.size() + 8, 0xEE);
  const uint32_t n =
      packRepeats(codes.data(), static_cast<uint32_t>(codes.size()), out.data(), &checksum);
  EXPECT_EQ(Bytes(out.begin() + n, out.end()), Bytes(out.size() - n, 0xEE)) << "wrote past";
  out.resize(n);
  return out;
}

Bytes seq(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out = test::concat(out, p);
  return out;
}

Bytes ramp(uint8_t from, int n) {
  Bytes b(n);
  for (int i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(from + i);
  return b;
}

struct Example {
  const char* what;
  Bytes input;
  const char* expected;
};

TEST(RepeatCoder, CodesEveryKindOfMatch) {
  Bytes triplesAC;  // 41 5k 60 for k = 0 ... 7
  for (int k = 0; k < 8; ++k) triplesAC = test::concat(triplesAC, {0x41, uint8_t(0x50 + k), 0x60});
  const Example examples[] = {
      {"fewer than 12", hex("51 6C 51 6C 51 6C 51 6C"), "51 6C 51 6C 51 6C 51 6C"},
      {"byte run of 12", hex("17*12"), "03 06 17"},
      {"byte run of 30", hex("63*30"), "03 18 63"},
      {"rule 3 before rule 14", hex("17*11 40"), "09 02 17 17 17 17 17 17 40"},
      {"rule 8, t = 2", seq({hex("17*6"), ramp(0x40, 6)}), "17 17 17 17 17 17 40 41 42 43 44 45"},
      {"k = 5", seq({hex("17*5"), ramp(0x40, 7)}), "17 17 17 17 17 40 41 42 43 44 45 46"},
      {"fixed-first pairs", hex("41 50 41 51 41 52 41 53 41 54 41 55"),
       "09 02 41 50 51 52 53 54 55"},
      {"fixed-first pairs, continued", hex("41 50 41 51 41 52 41 53 41 54 41 55 41 56 41 57"),
       "09 04 41 50 51 52 53 54 55 56 57"},
      {"fixed-first triples", hex("41 50 60 41 51 61 41 52 62 41 53 63"),
       "0B 00 41 50 60 51 61 52 62 53 63"},
      {"fixed-pair triples", hex("41 50 60 41 50 61 41 50 62 41 50 63"), "0D 01 41 50 60 61 62 63"},
      {"rule 9, r = 3", hex("41 50 60 41 50 61 41 50 62 20 21 22"),
       "0D 00 41 50 60 61 62 20 21 22"},
      {"rule 12, m = 5", seq({test::repeat(hex("41 50"), 5), hex("20 21")}), "07 00 41 50 20 21"},
      {"pair repeat", test::repeat(hex("41 50"), 12), "07 07 41 50"},
      {"rule 8, t = 3", seq({test::repeat(hex("41 50 60"), 3), hex("20 21 22")}),
       "0F 00 41 50 60 20 21 22"},
      {"rule 13, j = 4", hex("41 50 41 51 41 52 41 53 20 21 22 23"),
       "09 00 41 50 51 52 53 20 21 22 23"},
      {"rule 6 shifts by two", triplesAC, "41 50 0D 04 60 41 51 52 53 54 55 56 57 60"},
      {"rule 6, then too few", Bytes(triplesAC.begin(), triplesAC.begin() + 12),
       "41 50 60 41 51 60 41 52 60 41 53 60"},
      {"byte run limit", hex("63*1500"), "03 FF FF FF FD 63 03 FF D7 63"},
      {"pair limit", test::repeat(hex("41 50"), 550), "07 FF FC 41 50 07 21 41 50"},
      {"triple limit", test::repeat(hex("41 50 60"), 367), "0F FF 53 41 50 60 0F 17 41 50 60"},
      {"m = 2", seq({hex("41 50 41 50"), ramp(0x20, 8)}), "41 50 41 50 20 21 22 23 24 25 26 27"},
  };
  for (const Example& e : examples) {
    SCOPED_TRACE(e.what);
    uint8_t checksum = 0x80;
    const Bytes out = pack(e.input, checksum);
    EXPECT_EQ(toHex(out), toHex(hex(e.expected)));
    EXPECT_EQ(checksum, test::byteSum(hex(e.expected), 0x80));
    Bytes back(e.input.size());
    std::size_t count = 0;
    const DecodeResult r = unpackRepeats(out, back, count);
    ASSERT_TRUE(r.ok) << r.error << " at " << r.offset;
    back.resize(count);
    EXPECT_EQ(toHex(back), toHex(e.input));
  }
}

// Rules that the examples above do not reach, and how a match ends.
TEST(RepeatCoder, OtherRulesAndMatchEnds) {
  const Example examples[] = {
      // Rule 7: triples a ? ? with nothing else in common.
      {"fixed-first triples open", hex("41 50 60 41 51 61 41 52 62 41 53 63 41 54 64 20"),
       "0B 01 41 50 60 51 61 52 62 53 63 54 64 20"},
      // Rule 11, l = 3: nine bytes copied, before rule 13 (j = 4) could
      // code the leading pairs 40 ?.
      {"rule 11 before rule 13", hex("40 41 40 40 40 41 40 41 41 41 40 40"),
       "40 41 40 40 40 41 40 41 41 41 40 40"},
      // Rule 12 with m = 3: the first 6 bytes copied, the window refills.
      {"rule 12, m = 3", seq({hex("41 50 41 50 41 50"), ramp(0x20, 6)}),
       "41 50 41 50 41 50 20 21 22 23 24 25"},
      // Rule 13 with j = 5: fixed-first pairs coded at once.
      {"rule 13, j = 5", hex("41 50 41 51 41 52 41 53 41 54 20 21"),
       "09 01 41 50 51 52 53 54 20 21"},
      // Rule 13 with j = 3: 6 bytes copied.
      {"rule 13, j = 3", hex("41 50 41 51 41 52 20 21 22 23 24 25"),
       "41 50 41 51 41 52 20 21 22 23 24 25"},
      // Rule 10: triples a ? c twice only.
      {"rule 10", hex("41 50 60 41 51 60 20 21 22 23 24 25"),
       "41 50 60 41 51 60 20 21 22 23 24 25"},
      // Rule 10 (s = 2) writes two bytes, not one, which lines the window up
      // with the pairs 40 ? that follow.
      {"rule 10 shifts by two", hex("41 41 40 41 40 40 40 40 40 40 40 40 40 41"),
       "41 41 09 02 40 41 40 40 40 40 41"},
      // m counts leading pairs a b, never more than the j pairs that start
      // with a: here j = 2, so m = 2 (rule 12), not a pair repeat.
      {"m is capped by j", hex("41 50 41 50 60 50 61 50 62 50 63 50"),
       "41 50 41 50 60 50 61 50 62 50 63 50"},
      // Likewise r by l: l = 2, so r = 2 (rule 9), not fixed-pair triples.
      {"r is capped by l", hex("41 50 60 41 50 61 42 50 62 43 50 63"),
       "41 50 60 41 50 61 42 50 62 43 50 63"},
      // An incomplete period stays: the pair repeat ends at 41 51, and 41 51
      // wait in the window for the next look.
      {"pair repeat ends mid-period", seq({test::repeat(hex("41 50"), 7), hex("41 51")}),
       "07 02 41 50 41 51"},
      // The run ends at a different byte, which starts the next look.
      {"run then pairs", seq({hex("17*14"), test::repeat(hex("41 50"), 6)}),
       "03 08 17 07 01 41 50"},
      // End of input inside a triple repeat: complete periods only.
      {"triples then a part", seq({test::repeat(hex("41 50 60"), 5), hex("41 50")}),
       "0F 02 41 50 60 41 50"},
  };
  for (const Example& e : examples) {
    SCOPED_TRACE(e.what);
    uint8_t checksum = 0;
    const Bytes out = pack(e.input, checksum);
    EXPECT_EQ(toHex(out), toHex(hex(e.expected)));
    Bytes back(e.input.size());
    std::size_t count = 0;
    ASSERT_TRUE(unpackRepeats(out, back, count).ok);
    back.resize(count);
    EXPECT_EQ(toHex(back), toHex(e.input));
  }
}

}  // namespace
}  // namespace qv
