// The image block's framing: a K block of one row byte by byte, and blocks whose
// header, entries, terminator or checksum are wrong.
#include "inspect/image_block.h"

#include <gtest/gtest.h>

#include "inspect/job_builder.h"

namespace qv {
namespace {

using test::Bytes;

// A K row of 156 bytes whose code is 5 bytes: one dot in the first unit,
// white after it.
Bytes workedRow() {
  // The lowest bit of the first byte is the pixel at x = 7, as bits run from left to right; the
  // job test below reads it back there.
  Bytes row(156, 0);
  row[0] = 0x01;
  return row;
}

TEST(ImageBlock, OneRowKBlockParsesToItsFields) {
  const Bytes coded = test::codeRow(kPlaneK, false, workedRow());
  // The bytes below rely on this length: 5 is written at both ends of the entry, and 3 zero bytes
  // pad the code to 8.
  ASSERT_EQ(coded.size(), 5u);
  // The block exactly as the format lays it out, written by hand.
  Bytes block = {0x00, 0x04, 0x02, 0x0C, 0x00, 0x9C, 0x00, 0x01,
                 0x00, 0x00, 0x00, 0x1D, 0x00, 0x00, 0x00, 0x05};
  block.insert(block.end(), coded.begin(), coded.end());
  // In order: 3 bytes of padding, the length again, the two-byte terminator and a place for the
  // checksum. The total is 14 + 2 + 8 + 2 + 2 + 1 = 29, the 0x1D in the header.
  block.insert(block.end(), {0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00});
  test::fixChecksum(block);
  ASSERT_EQ(block.size(), 29u);
  // The later tests take their blocks from the builder, so it is held to the bytes written by
  // hand.
  EXPECT_EQ(test::blockOfRows(kPlaneK, false, {workedRow()}), block);  // the tests' builder agrees

  BlockExpect expect = expectedCoding(kPlaneK, 1);
  expect.planeRowBytes = 156;
  expect.rowCount = 1;
  BlockLayout layout;
  InspectError error;
  ASSERT_TRUE(readImageBlock(block, 1000, &expect, layout, error)) << error.what;
  EXPECT_EQ(layout.header.reserved, 0);
  EXPECT_EQ(layout.header.codingScheme, 4);
  EXPECT_EQ(layout.header.codingPeriod, 2);
  EXPECT_EQ(layout.header.codingUnitBits, 12);
  EXPECT_EQ(layout.header.planeRowBytes, 156);
  EXPECT_EQ(layout.header.rowCount, 1);
  EXPECT_EQ(layout.header.blockLength, 29u);
  EXPECT_EQ(layout.header.reserved2, 0);
  ASSERT_EQ(layout.rows.size(), 1u);
  // Row offsets count from the block's start, without the 1000 passed as its place in the input.
  EXPECT_EQ(layout.rows[0].offset, 16u);
  EXPECT_EQ(Bytes(layout.rows[0].coded.begin(), layout.rows[0].coded.end()), coded);
  EXPECT_EQ(layout.checksum, block[28]);

  // In a job, after its ReadImage, it decodes to the row at page row 300.
  test::JobBuilder b;
  b.header()
      .beginPage()
      .beginImage(1248, 400)
      .readImage(kPlaneK, 300, 1, block)
      .endPage()
      .trailer();
  const Bytes job = b.bytes();
  // The attributes are little-endian, unlike the block: StartLine 300 is 2C 01. BlockHeight 1,
  // CompressMode 1 and plane 0 follow, then ReadImage and the short embedded data tag with the
  // length 29.
  const Bytes stream = {0xC1, 0x2C, 0x01, 0xF8, 0x6D, 0xC1, 0x01, 0x00, 0xF8, 0x63, 0xC0,
                        0x01, 0xF8, 0x65, 0xC1, 0x00, 0x00, 0xF8, 0x81, 0xB1, 0xFB, 0x1D};
  const std::size_t at = b.last.readImage - 19;
  EXPECT_EQ(Bytes(job.begin() + static_cast<std::ptrdiff_t>(at),
                  job.begin() + static_cast<std::ptrdiff_t>(at + stream.size())),
            stream);
  JobInfo info;
  ASSERT_TRUE(inspectJob(job, info, error)) << error.offset << ": " << error.what;
  const PlaneImage& k = info.pages[0].planes[kPlaneK];
  EXPECT_TRUE(k.rowGiven(300));
  EXPECT_EQ(k.pixel(7, 300), 1u);
  EXPECT_EQ(k.ink, 1u);
  EXPECT_EQ(k.blocks, 1u);
}

// One framing fault in an otherwise good block. The offset counts from the block's first byte, and
// the test adds the block's place in the input.
struct BlockCase {
  const char* name;
  std::vector<Bytes> coded;  // rows as coded
  void (*damage)(Bytes&);    // applied before the checksum is set again, unless null
  bool keepChecksum;         // damage after the checksum: it no longer sums to 0
  std::size_t offset;        // of the fault within the block
  const char* message;
};

const Bytes kFive = {0x80, 0x10, 0xF0, 0x00, 0x5F};  // the worked row's code
// Eight bytes need no padding, so an entry is exactly 2 + 8 + 2 = 12 bytes, which the size sums
// below build on.
const Bytes kEight = {0x80, 0x10, 0xF0, 0x00, 0x5F, 0x00, 0x00, 0x00};

TEST(ImageBlock, FramingFaultsAreFoundAtTheirOffset) {
  // With one row of kFive, the length is at 14-15, the code at 16-20, padding at 21-23, the second
  // length at 24-25, the terminator at 26-27 and the checksum at 28. A fault in a wider field is
  // reported at the field's first byte, so a change at 5 is found at 4. An entry length of 9 pads
  // to 12 and would end at 30, past the 29 bytes.
  const BlockCase cases[] = {
      {"reserved byte 0", {kFive}, [](Bytes& b) { b[0] = 1; }, false, 0, "byte 0"},
      {"scheme", {kFive}, [](Bytes& b) { b[1] = 12; }, false, 1, "codingScheme 12"},
      {"unit bits", {kFive}, [](Bytes& b) { b[3] = 10; }, false, 2, "codingPeriod/codingUnitBits"},
      {"row bytes", {kFive}, [](Bytes& b) { b[5] = 0x9D; }, false, 4, "planeRowBytes 157"},
      {"row count",
       {kFive, kFive},
       [](Bytes& b) { b[7] = 1; },
       false,
       6,
       "differs from BlockHeight"},
      {"block length", {kFive}, [](Bytes& b) { b[11] = 0x21; }, false, 8, "blockLength 33"},
      {"reserved bytes 12-13", {kFive}, [](Bytes& b) { b[13] = 1; }, false, 12, "bytes 12-13"},
      {"padding", {kFive}, [](Bytes& b) { b[22] = 7; }, false, 22, "non-zero padding"},
      {"trailing length", {kFive}, [](Bytes& b) { b[25] = 4; }, false, 24, "ends with length 4"},
      {"entry past the end", {kFive}, [](Bytes& b) { b[15] = 9; }, false, 14, "runs past"},
      {"terminator", {kFive}, [](Bytes& b) { b[26] = 1; }, false, 26, "terminator"},
      {"checksum", {kFive}, [](Bytes& b) { b[28] ^= 0x40; }, true, 28, "checksum"},
      {"flipped coded byte", {kFive}, [](Bytes& b) { b[17] ^= 0x01; }, true, 28, "checksum"},
  };
  for (const BlockCase& c : cases) {
    Bytes block = test::blockOf(kPlaneK, false, 156, c.coded);
    c.damage(block);
    // Summing again lets the damaged field be the only fault; the checksum cases skip this so that
    // the sum stays wrong.
    if (!c.keepChecksum) test::fixChecksum(block);
    BlockExpect expect = expectedCoding(kPlaneK, 1);
    expect.planeRowBytes = 156;
    // Taken from the rows really sent, so the row count case, with two rows and a header that says
    // 1, disagrees with it.
    expect.rowCount = static_cast<uint16_t>(c.coded.size());
    BlockLayout layout;
    InspectError error;
    EXPECT_FALSE(readImageBlock(block, 500, &expect, layout, error)) << c.name;
    EXPECT_EQ(error.offset, 500 + c.offset) << c.name << ": " << error.what;
    EXPECT_NE(error.what.find(c.message), std::string::npos) << c.name << ": " << error.what;
  }
}

TEST(ImageBlock, SizeBoundsAndLeftOverBytes) {
  InspectError error;
  BlockLayout layout;
  // A block without rows still takes 14 + 2 + 1 = 17 bytes, so 16 are too few, and the error
  // points to the block's start.
  EXPECT_FALSE(readImageBlock(Bytes(16, 0), 7, nullptr, layout, error));
  EXPECT_EQ(error.offset, 7u);
  EXPECT_NE(error.what.find("shorter"), std::string::npos) << error.what;

  // Bytes between the terminator and the checksum: the length and the rows disagree.
  Bytes block = test::blockOf(kPlaneK, false, 156, {kEight});
  // Inserted before the checksum, which must stay the last byte. The length is then set to the new
  // size, 33, so it is the rows that end too early, at 14 + 12 + 2 = 28.
  block.insert(block.end() - 1, {0, 0, 0, 0});
  block[11] = static_cast<uint8_t>(block.size());
  test::fixChecksum(block);
  EXPECT_FALSE(readImageBlock(block, 0, nullptr, layout, error));
  EXPECT_EQ(error.offset, 14u + 12 + 2);
  EXPECT_NE(error.what.find("4 bytes between the terminator"), std::string::npos) << error.what;

  // The printer's block buffer holds 32768 bytes.
  std::vector<Bytes> rows(32768 / 12, kEight);
  Bytes big = test::blockOf(kPlaneK, false, 156, rows);
  ASSERT_GT(big.size(), image::kBlockBytes);
  EXPECT_FALSE(readImageBlock(big, 0, nullptr, layout, error));
  EXPECT_EQ(error.offset, 8u);
  rows.resize(32768 / 12 - 1);
  big = test::blockOf(kPlaneK, false, 156, rows);
  ASSERT_LE(big.size(), image::kBlockBytes);
  EXPECT_TRUE(readImageBlock(big, 0, nullptr, layout, error)) << error.what;
  EXPECT_EQ(layout.rows.size(), rows.size());
}

// The second argument is the bits per pixel. At 1 the period and unit bits depend on the plane; at
// 4 they are 0 for all four planes and the scheme is 12.
TEST(ImageBlock, ExpectedCodingOfEveryPlane) {
  struct Want {
    int plane;
    uint8_t period, bits;
  };
  for (const Want w :
       {Want{kPlaneK, 2, 12}, Want{kPlaneC, 2, 20}, Want{kPlaneM, 4, 10}, Want{kPlaneY, 2, 12}}) {
    const BlockExpect normal = expectedCoding(w.plane, 1);
    EXPECT_EQ(normal.codingScheme, 4);
    EXPECT_EQ(normal.codingPeriod, w.period);
    EXPECT_EQ(normal.codingUnitBits, w.bits);
    const BlockExpect fine = expectedCoding(w.plane, 4);
    EXPECT_EQ(fine.codingScheme, 12);
    EXPECT_EQ(fine.codingPeriod, 0);
    EXPECT_EQ(fine.codingUnitBits, 0);
  }
}

}  // namespace
}  // namespace qv
