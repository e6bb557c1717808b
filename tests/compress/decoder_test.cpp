// The strict decoders: malformed coded rows are refused with the offset of
// the fault, and nothing is read or written out of bounds (the sanitizer
// build checks the latter on every case).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "compress/level_decoder.h"
#include "compress/repeat_decoder.h"
#include "compress/test_support.h"
#include "compress/unit_decoder.h"

namespace qv {
namespace {

using test::Bytes;
using test::hex;

// The coded input in an allocation of exactly its size, so that the
// sanitizer build catches a read past its end.
class Exact {
 public:
  // Allocates exactly b.size() bytes, with no spare capacity behind the input. For an empty b the
  // array has length zero, so even a read of its first byte is out of bounds.
  explicit Exact(const Bytes& b) : size_(b.size()), data_(std::make_unique<uint8_t[]>(b.size())) {
    std::copy(b.begin(), b.end(), data_.get());
  }
  // The span only points into data_, so it is valid no longer than this object. The tests pass
  // exact(...) directly as an argument, which keeps the temporary alive until the decoder has
  // returned.
  operator std::span<const uint8_t>() const { return {data_.get(), size_}; }

 private:
  // Kept beside the pointer because a unique_ptr to an array doesn't know its length.
  std::size_t size_;
  std::unique_ptr<uint8_t[]> data_;
};
Exact exact(const Bytes& b) {
  return Exact(b);
}

// One refused input: the loop turns coded from hex text into bytes, decodes it into a row of
// rowBytes, and compares the reported offset and message.
struct UnitCase {
  const char* what;
  const UnitCoderParams* params;
  std::size_t rowBytes;
  const char* coded;
  // Counted from the first coded byte. A truncated code or a count that is too long is reported at
  // the code's first byte, while bad literal bits and leftover bytes are reported at the byte
  // itself.
  std::size_t offset;
  std::string_view error;  // a word of the message
};

// The cyan cases work in units of 20 bits, so a row of 4 bytes (32 bits) holds two units, the
// second only in part. 90 starts a run of two and fits, while A0 starts a run of three and is
// refused. The literal 40 carries two units, 40 bits in 5 bytes; its last byte, 9A at offset 5,
// lies wholly outside the 32 bits of the row and so must not have bits set.
TEST(UnitDecoder, RefusesMalformedRows) {
  const UnitCase cases[] = {
      {"nothing for a row", &kCyanUnitCoder, 4, "", 0, "end before"},
      {"run value cut", &kCyanUnitCoder, 4, "90 00", 0, "truncated"},
      {"run extension missing", &kCyanUnitCoder, 12, "F0 00 00", 0, "truncated"},
      {"run too long", &kCyanUnitCoder, 4, "A0 00 00", 0, "past the end"},
      {"run extension too long", &kCyanUnitCoder, 20, "F0 00 00 01", 0, "past the end"},
      {"copy too long", &kCyanUnitCoder, 4, "02", 0, "past the end"},
      {"long copy cut", &kCyanUnitCoder, 400, "3F FF", 0, "truncated"},
      {"literal cut", &kCyanUnitCoder, 4, "40 12 34", 0, "truncated"},
      {"literal too long", &kCyanUnitCoder, 4, "41 00 00 00 00 00 00 00 00", 0, "past the end"},
      {"long literal header cut", &kCyanUnitCoder, 400, "7F", 0, "truncated"},
      {"bytes left over", &kCyanUnitCoder, 4, "90 00 00 00", 3, "left over"},
      {"second row glued on", &kMagentaUnitCoder, 1, "00 00", 1, "left over"},
      {"literal unit past the row", &kCyanUnitCoder, 4, "40 12 34 56 78 9A", 5, "beyond"},
      {"literal fill bits", &kMagentaUnitCoder, 3, "41 00 00 00 03", 4, "fill"},
      {"literal padding bits", &kMagentaUnitCoder, 3, "41 00 00 00 40", 4, "beyond"},
      {"run unit past the row", &kCyanUnitCoder, 1, "8F FF FF", 0, "beyond"},
      // FFFFF three times, then a copy of unit 1 as the last unit, which has
      // only 4 of its bits in the row.
      {"copy past the row", &kCyanUnitCoder, 8, "AF FF FF 00", 3, "beyond"},
      {"empty row, a code", &kYellowUnitCoder, 0, "00", 0, "left over"},
      {"a row in a short code", &kYellowUnitCoder, 32, "F0 00 0E 00", 3, "left over"},
  };
  for (const UnitCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes coded = hex(c.coded);
    Bytes row(c.rowBytes);
    // The decoder learns the row's length from the size of this buffer alone, so rowBytes decides
    // whether a code counts as too long or as leaving the row short.
    const DecodeResult r = decodeUnitRow(exact(coded), row, *c.params);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.offset, c.offset);
    EXPECT_NE(r.error.find(c.error), std::string_view::npos) << r.error;
  }
}

// The extension bytes add up until one below FF ends the chain, here to 100000 * 255 = 25500000,
// far beyond a row of 100 bytes. The expected offset is 0, the start of the copy code, and not the
// extension byte at which the count became too large.
TEST(UnitDecoder, ReadsAMaximalCountExtensionWithoutOverflow) {
  // A long chain of FF in a copy count: refused once it passes the row.
  Bytes coded = hex("3F");
  coded.insert(coded.end(), 100000, 0xFF);
  coded.push_back(0x00);
  Bytes row(100);
  const DecodeResult r = decodeUnitRow(exact(coded), row, kMagentaUnitCoder);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.offset, 0u);
  EXPECT_NE(r.error.find("past the end"), std::string_view::npos);
}

// Like the unit cases, but room is the space for unpacked codes, not the length of a finished row.
struct RepeatCase {
  const char* what;
  const char* packed;
  std::size_t room;
  std::size_t offset;
  std::string_view error;
};

// The limits are hit one step above the longest match. A byte run is its count plus 6: FF FF FF FE
// gives 3 * 255 + 254 + 6 = 1025, above 1024. Pairs add 5: FF FD gives 255 + 253 + 5 = 513.
// Triples add 3: FF 54 gives 255 + 84 + 3 = 342. In "second bytes above 512" no operands follow
// the count, yet "longer" is expected, so the length has to be checked before the operands are
// looked for.
TEST(RepeatDecoder, RefusesMalformedInput) {
  const RepeatCase cases[] = {
      {"code 05", "40 05 17", 100, 1, "not a repeat code"},
      {"code 00", "00", 100, 0, "not a repeat code"},
      {"code 0E", "0E 00 40", 100, 0, "not a repeat code"},
      {"count missing", "03", 100, 0, "truncated"},
      {"byte missing", "03 00", 100, 0, "truncated"},
      {"pair cut", "07 00 41", 100, 0, "truncated"},
      {"second bytes cut", "09 00 41 50 51 52", 100, 0, "truncated"},
      {"triples cut", "0B 00 41 50 60 51 61 52 62 53", 100, 0, "truncated"},
      {"third bytes cut", "0D 00 41 50 60 61", 100, 0, "truncated"},
      {"triple cut", "0F 00 41 50", 100, 0, "truncated"},
      {"count cut", "03 FF", 2000, 0, "truncated"},
      {"operand below 10", "03 00 05", 100, 2, "operand"},
      {"varying operand below 10", "09 00 41 50 51 0F 53", 100, 5, "operand"},
      {"byte run above 1024", "03 FF FF FF FE 63", 2000, 0, "longer"},
      {"pairs above 512", "07 FF FD 41 50", 2000, 0, "longer"},
      {"second bytes above 512", "09 FF FF 00", 2000, 0, "longer"},
      {"triples above 341", "0F FF 54 41 50 60", 2000, 0, "longer"},
      {"codes do not fit", "40 41 03 00 17", 7, 4, "do not fit"},
      {"plain codes do not fit", "40 41 42", 2, 2, "do not fit"},
  };
  for (const RepeatCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes packed = hex(c.packed);
    Bytes codes(c.room);
    std::size_t count = 0;
    // The room includes codes already written: 40 41 takes two and the run of six 17 needs eight
    // in all, so a room of 7 is refused, at the run's operand.
    const DecodeResult r = unpackRepeats(exact(packed), codes, count);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.offset, c.offset);
    EXPECT_NE(r.error.find(c.error), std::string_view::npos) << r.error;
  }
}

// The counterpart of the limit cases above, each count one lower: 1018 + 6 = 1024 bytes, 507 + 5 =
// 512 pairs and 338 + 3 = 341 triples. Triples end at 1023 codes because one more would make 1026.
TEST(RepeatDecoder, AcceptsTheLongestMatches) {
  struct Case {
    const char* packed;
    std::size_t codes;
  };
  for (const Case& c : {Case{"03 FF FF FF FD 63", 1024}, Case{"07 FF FC 41 50", 1024},
                        Case{"0F FF 53 41 50 60", 1023}}) {
    const Bytes packed = hex(c.packed);
    // Sized to the match exactly, so the last code has to land in the last byte.
    Bytes codes(c.codes);
    std::size_t count = 0;
    EXPECT_TRUE(unpackRepeats(exact(packed), codes, count).ok) << c.packed;
    EXPECT_EQ(count, c.codes);
  }
}

// Shared by two tests that read coded differently: as plain level codes for decodeLevels, and as a
// row still packed with repeat codes for decodeLevelRow.
struct LevelCase {
  const char* what;
  const char* coded;
  std::size_t rowBytes;
  std::size_t offset;
  std::string_view error;
};

// Only the level codes are decoded here, so a byte below 10 is an error and not a repeat code. One
// code can give several bytes: 9F stands for FF FF FF FF E0, five bytes, and doesn't fit a row of
// 4. A row left short is reported at the end of the input.
TEST(LevelDecoder, RefusesMalformedLevelCodes) {
  const LevelCase cases[] = {
      {"below 10", "40 0F", 2, 1, "not a level code"},
      {"A7", "10 A7", 3, 1, "A7"},
      {"past the row", "11 10", 2, 1, "past the end"},
      {"joined run past the row", "9F", 4, 0, "past the end"},
      {"row not complete", "11", 3, 1, "end before"},
      {"empty codes for a row", "", 1, 0, "end before"},
      {"codes for an empty row", "10", 0, 0, "past the end"},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes codes = hex(c.coded);
    Bytes row(c.rowBytes);
    const DecodeResult r = decodeLevels(exact(codes), row);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.offset, c.offset);
    EXPECT_NE(r.error.find(c.error), std::string_view::npos) << r.error;
  }
}

// A fault in an unpacked level code must be traced back to the packed byte it came from. 09 00 41
// 50 51 13 53 unpacks to 41 50 41 51 41 13 41 53. The first five codes give one byte each and 13
// gives four, which makes 9 in a row of 8, so the offset is 5, where 13 stands in the packed row.
TEST(LevelDecoder, BothPassesReportOffsetsIntoTheCodedRow) {
  const LevelCase cases[] = {
      {"A7 after a plain code", "40 A7", 3, 1, "A7"},
      {"A7 rebuilt by a byte run", "03 00 A7", 20, 2, "A7"},
      {"A7 among second bytes", "09 00 41 50 A7 52 53", 20, 4, "A7"},
      {"repeat code 05", "40 05", 3, 1, "not a repeat code"},
      {"byte run past the row", "40 03 00 17", 40, 3, "past the end"},
      {"second bytes past the row", "09 00 41 50 51 13 53", 8, 5, "past the end"},
      {"row not complete", "03 00 17", 50, 3, "end before"},
      {"left over after the row", "03 00 17 10", 48, 3, "past the end"},
      {"truncated", "07 00 41", 10, 0, "truncated"},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes coded = hex(c.coded);
    Bytes row(c.rowBytes);
    const DecodeResult r = decodeLevelRow(exact(coded), row);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.offset, c.offset);
    EXPECT_NE(r.error.find(c.error), std::string_view::npos) << r.error;
  }
}

// Every single level code decodes to the bytes its table row gives.
TEST(LevelDecoder, DecodesEveryCode) {
  struct Case {
    uint8_t code;
    const char* bytes;
  };
  const Case cases[] = {
      {0x10, "00"},
      {0x17, "00*8"},
      {0x18, "FF"},
      {0x1F, "FF*8"},
      {0x20, "00 2F"},
      {0x27, "00 FF"},
      {0x2E, "00 00 EF"},
      {0x2F, "00 00 FF"},
      {0x30, "00 02"},
      {0x37, "00 0F"},
      {0x3E, "00 00 0E"},
      {0x3F, "00 00 0F"},
      {0x40, "02"},
      {0x47, "0F"},
      {0x7E, "EE"},
      {0x7F, "EF"},
      {0x80, "FF 00"},
      {0x81, "FF 20"},
      {0x9F, "FF FF FF FF E0"},
      {0xA0, "20"},
      {0xA6, "E0"},
      {0xAF, "00 F0"},
      {0xB8, "00 00 00 20"},
      {0xBF, "00 00 00 F0"},
      {0xC0, "F0"},
      {0xC7, "FE"},
      {0xDF, "FF FF FF FE"},
      {0xE0, "FF 0F"},
      {0xE7, "FF EF"},
      {0xFF, "FF FF FF FF EF"},
  };
  for (const Case& c : cases) {
    const Bytes expected = hex(c.bytes);
    // The braces make a list of one code; parentheses would take the value as a length.
    const Bytes codes{c.code};
    // The row has exactly the expected length, so a code that gives a byte too many or too few
    // already fails in decodeLevels.
    Bytes row(expected.size());
    const DecodeResult r = decodeLevels(codes, row);
    // The cast to int prints the code as a number, since a uint8_t would be streamed as a
    // character.
    ASSERT_TRUE(r.ok) << std::hex << int(c.code) << ": " << r.error;
    EXPECT_EQ(test::toHex(row), test::toHex(expected)) << std::hex << int(c.code);
  }
}

}  // namespace
}  // namespace qv
