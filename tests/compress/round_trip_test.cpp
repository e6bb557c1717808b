// Round trips over generated rows: every coded row decodes back to the row
// (the level-reduced row for the level coder), stays within its size limit,
// and the checksum grows by exactly the sum of the returned bytes.
#include <gtest/gtest.h>

#include "compress/level_coder.h"
#include "compress/level_decoder.h"
#include "compress/repeat_coder.h"
#include "compress/repeat_decoder.h"
#include "compress/test_support.h"
#include "compress/unit_coder.h"
#include "compress/unit_decoder.h"

namespace qv {
namespace {

using test::Bytes;
using test::RowKind;

constexpr RowKind kKinds[] = {RowKind::Zero,   RowKind::Ones,     RowKind::Group,   RowKind::Sparse,
                              RowKind::Random, RowKind::Halftone, RowKind::Segments};

// Lengths 0 to 2880: every short one, then a spread with the longest.
std::vector<std::size_t> lengths(std::mt19937& rng) {
  // Gives 49 + 24 + 1 = 74 lengths. The random ones stop at 2879 because both bounds are inclusive
  // and 2880 is added on its own, so the longest row is tested in every call.
  std::vector<std::size_t> out;
  for (std::size_t n = 0; n <= 48; ++n) out.push_back(n);
  for (int i = 0; i < 24; ++i)
    out.push_back(std::uniform_int_distribution<std::size_t>(49, 2879)(rng));
  out.push_back(2880);
  return out;
}

// Ties each encoder to the parameters its output must be decoded with; the decoder can't tell from
// the coded bytes which ones apply.
struct Plane {
  const char* name;
  const UnitCoderParams& params;
  RowCoder coder;
};

TEST(RoundTrip, UnitCoderGivesTheRowBack) {
  const Plane planes[] = {{"cyan", kCyanUnitCoder, encodeCyanRow},
                          {"magenta", kMagentaUnitCoder, encodeMagentaRow},
                          {"yellow", kYellowUnitCoder, encodeYellowRow},
                          {"black", kBlackUnitCoder, encodeBlackRow}};
  // The fixed seed makes a failure repeatable. All planes, kinds and lengths draw from this one
  // generator, so an added draw or a new kind changes every row after it.
  std::mt19937 rng(20240611);
  std::size_t rows = 0;
  for (const Plane& plane : planes) {
    for (RowKind kind : kKinds) {
      for (std::size_t length : lengths(rng)) {
        const Bytes row = test::makeRow(kind, length, rng);
        const uint32_t e = static_cast<uint32_t>(length);
        Bytes out(unitCoderRoom(e, plane.params));
        // A random start shows that the coder adds to the checksum it is given; one that set it
        // from zero would pass if the start were always 0.
        const uint8_t start = static_cast<uint8_t>(rng());
        uint8_t checksum = start;
        const uint32_t n = plane.coder(row.data(), out.data(), e, &checksum);
        ASSERT_LE(n, e + 20) << plane.name << " " << test::name(kind) << " E=" << e;
        // Cut to the returned size before decoding, since the decoder refuses bytes left over
        // after the row.
        out.resize(n);
        ASSERT_EQ(checksum, test::byteSum(out, start));
        // Filled with 5A so that a byte the decoder fails to write shows up as a difference in
        // rows of 00, which a zeroed buffer would hide.
        Bytes back(length, 0x5A);
        const DecodeResult r = decodeUnitRow(out, back, plane.params);
        ASSERT_TRUE(r.ok) << plane.name << " " << test::name(kind) << " E=" << e << ": " << r.error
                          << " at " << r.offset;
        // Compares inside ASSERT_TRUE so that a failure prints the plane, kind and length, not two
        // rows of up to 2880 bytes.
        ASSERT_TRUE(back == row) << plane.name << " " << test::name(kind) << " E=" << e;
        ++rows;
      }
    }
  }
  // Guards against loops that run empty and pass without testing: 4 planes * 7 kinds * 74 lengths
  // give 2072 rows.
  EXPECT_GT(rows, 1000u);
}

TEST(RoundTrip, LevelCoderGivesTheReducedRowBack) {
  std::mt19937 rng(99);
  for (RowKind kind : kKinds) {
    for (std::size_t length : lengths(rng)) {
      Bytes row = test::makeRow(kind, length, rng);
      const uint32_t e = static_cast<uint32_t>(length);
      // No spare byte: the level codes may never outnumber the row's bytes.
      Bytes codes(e);
      const uint32_t count = encodeLevels(row.data(), e, codes.data());
      ASSERT_LE(count, e);
      Bytes out(e + 1, 0xEE);
      const uint8_t start = static_cast<uint8_t>(rng());
      uint8_t checksum = start;
      const uint32_t n = encodeLevelRow(row.data(), out.data(), e, &checksum);
      // The repeat pass may only shorten the level codes or leave their number as it is.
      ASSERT_LE(n, count) << test::name(kind) << " E=" << e;
      // The extra byte at the end must be untouched. This has to come before the resize, after
      // which out[e] no longer exists.
      ASSERT_EQ(out[e], 0xEE);
      out.resize(n);
      ASSERT_EQ(checksum, test::byteSum(out, start));

      Bytes back(length, 0x5A);
      const DecodeResult r = decodeLevelRow(out, back);
      ASSERT_TRUE(r.ok) << test::name(kind) << " E=" << e << ": " << r.error << " at " << r.offset;
      // Reduced only now, after both encoders have read the original row. The coder merges close
      // levels, 12 and 03 both becoming 02, so the unreduced row would not compare equal.
      for (auto& b : row) b = reduceLevelByte(b);
      ASSERT_TRUE(back == row) << test::name(kind) << " E=" << e;
    }
  }
}

// Level-code sequences built from periodic pieces of every kind the repeat
// coder looks for, of random lengths, so that matches start, end, run into
// the length limit and overlap.
Bytes makeCodes(std::size_t length, std::mt19937& rng) {
  // Each round appends one piece: a shape, a number of periods, and codes a, b and c that stay
  // fixed for the piece, while var() draws a new code at every call. With seven codes to pick
  // from, a and b are often equal, and a pair piece then becomes a byte run.
  Bytes out;
  std::uniform_int_distribution<int> code(0x10, 0x16);  // a small alphabet: many coincidences
  // Starts at 10 because lower values are repeat codes. It can give A7, which the level decoder
  // refuses, so these sequences suit only the repeat coder.
  std::uniform_int_distribution<int> anyCode(0x10, 0xFF);
  while (out.size() < length) {
    const int shape = std::uniform_int_distribution<int>(0, 6)(rng);
    // High enough to pass a limit: 400 periods of three codes are 1200, more than the 1023 one
    // triple repeat can hold.
    const std::size_t periods = std::uniform_int_distribution<std::size_t>(1, 400)(rng);
    const uint8_t a = static_cast<uint8_t>(code(rng)), b = static_cast<uint8_t>(code(rng)),
                  c = static_cast<uint8_t>(code(rng));
    for (std::size_t p = 0; p < periods && out.size() < length; ++p) {
      auto var = [&] { return static_cast<uint8_t>(shape == 6 ? anyCode(rng) : code(rng)); };
      switch (shape) {
        case 0:
          out.push_back(a);
          break;
        case 1:
          out.insert(out.end(), {a, b});
          break;
        case 2:
          out.insert(out.end(), {a, var()});
          break;
        case 3:
          out.insert(out.end(), {a, var(), var()});
          break;
        case 4:
          out.insert(out.end(), {a, b, var()});
          break;
        case 5:
          out.insert(out.end(), {a, b, c});
          break;
        default:
          out.push_back(var());
          break;
      }
    }
  }
  // The last period may overshoot by up to two codes. Cutting it off also yields inputs that end
  // in the middle of a period.
  out.resize(length);
  return out;
}

TEST(RoundTrip, RepeatCoderGivesTheCodesBack) {
  std::mt19937 rng(5);
  for (int i = 0; i < 600; ++i) {
    // The first 40 rounds take the lengths 0 to 39 in turn, which covers the empty input and those
    // too short for a match; the rest are random up to 4100.
    const std::size_t length =
        i < 40 ? i : std::uniform_int_distribution<std::size_t>(0, 4100)(rng);
    const Bytes codes = makeCodes(length, rng);
    Bytes out(length + 1, 0xEE);
    uint8_t checksum = 0;
    const uint32_t n =
        packRepeats(codes.data(), static_cast<uint32_t>(length), out.data(), &checksum);
    ASSERT_LE(n, length);
    // The byte just past the input's length must survive, as the output may be at most as long as
    // the input.
    ASSERT_EQ(out[length], 0xEE);
    out.resize(n);
    ASSERT_EQ(checksum, test::byteSum(out));
    Bytes back(length);
    std::size_t count = 0;
    const DecodeResult r = unpackRepeats(out, back, count);
    ASSERT_TRUE(r.ok) << r.error << " at " << r.offset << " of " << n;
    // Checked apart from the content, because back has its full length whatever number of codes
    // was unpacked.
    ASSERT_EQ(count, length);
    ASSERT_TRUE(back == codes) << "length " << length;
  }
}

}  // namespace
}  // namespace qv
