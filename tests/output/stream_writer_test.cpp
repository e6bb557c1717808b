/*
 * Checks the lowest layer of the output: how values, attributes, operators and arrays become
 * bytes, and how a stream behaves once a write fails. Most tests are tables of WriterCase entries,
 * each running one writer on a fresh in-memory stream and comparing all that came out. Arrays and
 * embedded data are tested around the lengths where their length field changes form. The failure
 * tests use sinks that count or refuse writes, since the stream must remember a failure and pass
 * nothing on afterwards. The last tests cover a sink that hands its data to a callback in chunks.
 */
#include "output/stream_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "output/output_capture.h"

namespace qv {
namespace {

using test::Bytes;
using test::Capture;
using test::CountingSink;
using test::hex;

struct WriterCase {
  const char* name;
  // The void result type lets one table hold lambdas and plain functions whatever they return,
  // since std::function drops the result.
  std::function<void(OutputStream&)> write;
  Bytes expected;  // empty for a refused value
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WriterCase. Without it, a failure message would show the raw bytes of the object instead of the
// case name.
void PrintTo(const WriterCase& c, std::ostream* os) {
  *os << c.name;
}

class WriterTest : public testing::TestWithParam<WriterCase> {};

TEST_P(WriterTest, WritesExactBytes) {
  Capture capture;
  GetParam().write(capture.out);
  // For a refused value the output must be completely empty: a value left without its identifier
  // would also fail.
  EXPECT_EQ(capture.bytes(), GetParam().expected);
}

const uint8_t kAbc[] = {'a', 'b', 'c'};

// The leading byte tells the size of the value: C0 for one byte, C1 for two and C2 for four, low
// byte first. Writers of a fixed size drop the higher bits, so 0x12345 as uint16 gives 45 23.
// writeUnsigned picks the smallest size that fits and changes at 256 and 65536. For writeText a
// length of 0 means the whole string, while for writeBytes it means nothing.
INSTANTIATE_TEST_SUITE_P(
    Primitives, WriterTest,
    testing::Values(
        WriterCase{"BytesOfLengthZero", [](OutputStream& o) { return writeBytes(o, kAbc, 0); }, {}},
        WriterCase{"Bytes", [](OutputStream& o) { return writeBytes(o, kAbc, 3); },
                   hex("61 62 63")},
        WriterCase{"Operator", [](OutputStream& o) { return writeOperator(o, 0x43); }, hex("43")},
        WriterCase{"Attribute", [](OutputStream& o) { return writeAttribute(o, 0x28); },
                   hex("F8 28")},
        WriterCase{"UByteTruncated", [](OutputStream& o) { return writeUByte(o, 0x1FE); },
                   hex("C0 FE")},
        WriterCase{"UInt16LowByteFirst", [](OutputStream& o) { return writeUInt16(o, 0x12345); },
                   hex("C1 45 23")},
        WriterCase{"UInt32LowByteFirst", [](OutputStream& o) { return writeUInt32(o, 0x12345678); },
                   hex("C2 78 56 34 12")},
        WriterCase{"Unsigned255", [](OutputStream& o) { return writeUnsigned(o, 255); },
                   hex("C0 FF")},
        WriterCase{"Unsigned256", [](OutputStream& o) { return writeUnsigned(o, 256); },
                   hex("C1 00 01")},
        WriterCase{"Unsigned65535", [](OutputStream& o) { return writeUnsigned(o, 65535); },
                   hex("C1 FF FF")},
        WriterCase{"Unsigned65536", [](OutputStream& o) { return writeUnsigned(o, 65536); },
                   hex("C2 00 00 01 00")},
        WriterCase{"ArrayHeader", [](OutputStream& o) { return writeArrayHeader(o, 0xC8, 300); },
                   hex("C8 C1 2C 01")},
        WriterCase{"UInt16Xy", [](OutputStream& o) { return writeUInt16Xy(o, 600, 0x10002); },
                   hex("D1 58 02 02 00")},
        WriterCase{"SInt16XyNegative", [](OutputStream& o) { return writeSInt16Xy(o, -1, -32768); },
                   hex("D3 FF FF 00 80")},
        WriterCase{"TextWholeLength", [](OutputStream& o) { return writeText(o, "abc", 0); },
                   hex("61 62 63")},
        WriterCase{"TextGivenLength", [](OutputStream& o) { return writeText(o, "abcdef", 2); },
                   hex("61 62")},
        WriterCase{"Uel", [](OutputStream& o) { return writeUel(o); },
                   hex("1B 25 2D 31 32 33 34 35 58")},
        WriterCase{"StreamHeader", [](OutputStream& o) { return writeStreamHeader(o, ""); },
                   hex("29 20 51 55 4F 52 56 45 4C 20 51 56 50 44 4C 3B 31 3B 30 0A")},
        WriterCase{"StreamHeaderWithComment",
                   [](OutputStream& o) { return writeStreamHeader(o, "note"); },
                   test::toBytes(") QUORVEL QVPDL;1;0;note\n")}),
    [](const auto& info) { return std::string(info.param.name); });

// A long origin move is split, with each axis limited on its own. For 70000, 40000 the first move
// is 32767, 32767, leaving 37233, 7233. The second is 32767, 7233, and the third is 4466, 0,
// written as 72 11 00 00. The negative limit is -32768, so -40000 leaves -7232 (C0 E3), and the
// small y of 5 is used up in the first move.
INSTANTIATE_TEST_SUITE_P(
    Composites, WriterTest,
    testing::Values(
        WriterCase{"BeginSession",
                   [](OutputStream& o) { return writeBeginSession(o, 0, 600, 600); },
                   hex("C0 00 F8 86 D1 58 02 58 02 F8 89 41")},
        WriterCase{"OpenDataSource", [](OutputStream& o) { return writeOpenDataSource(o, 0, 1); },
                   hex("C0 00 F8 88 C0 01 F8 82 48")},
        WriterCase{"PageOrigin", [](OutputStream& o) { return writeSetPageOrigin(o, 100, 100); },
                   hex("D3 64 00 64 00 F8 2A 75")},
        WriterCase{"PageOriginAtZeroWritesNothing",
                   [](OutputStream& o) { writeSetPageOrigin(o, 0, 0); },
                   {}},
        // 40000 does not fit a sint16: one move of 32767, then the 7233 left.
        WriterCase{"PageOriginBeyond16Bits",
                   [](OutputStream& o) { return writeSetPageOrigin(o, 40000, 0); },
                   hex("D3 FF 7F 00 00 F8 2A 75 D3 41 1C 00 00 F8 2A 75")},
        WriterCase{"PageOriginNegativeBeyond16Bits",
                   [](OutputStream& o) { return writeSetPageOrigin(o, -40000, 5); },
                   hex("D3 00 80 05 00 F8 2A 75 D3 C0 E3 00 00 F8 2A 75")},
        WriterCase{"PageOriginBothAxesSplit",
                   [](OutputStream& o) { return writeSetPageOrigin(o, 70000, 40000); },
                   hex("D3 FF 7F FF 7F F8 2A 75 D3 FF 7F 41 1C F8 2A 75 D3 72 11 00 00 F8 2A 75")}),
    [](const auto& info) { return std::string(info.param.name); });

// Limits are checked on the value after it is cut to its written size. Orientation 0x102 passes as
// 2, while a source width of 0x20000 becomes 0 and is refused. Zero is refused for widths and
// heights but accepted for page copies and the start line. A refused pair writes nothing even if
// its other half is valid, as with a destination of 0 by 6808.
INSTANTIATE_TEST_SUITE_P(
    Attributes, WriterTest,
    testing::Values(
        WriterCase{"Orientation", [](OutputStream& o) { return writeOrientation(o, 3); },
                   hex("C0 03 F8 28")},
        WriterCase{
            "OrientationRefused", [](OutputStream& o) { return writeOrientation(o, 4); }, {}},
        // Only the low 8 bits are checked and written.
        WriterCase{"OrientationLowByteChecked",
                   [](OutputStream& o) { return writeOrientation(o, 0x102); }, hex("C0 02 F8 28")},
        WriterCase{"PageCopies", [](OutputStream& o) { return writePageCopies(o, 0x10003); },
                   hex("C1 03 00 F8 31")},
        WriterCase{"PageCopiesZero", [](OutputStream& o) { return writePageCopies(o, 0); },
                   hex("C1 00 00 F8 31")},
        WriterCase{"ColorDepth", [](OutputStream& o) { return writeColorDepth(o, 2); },
                   hex("C0 02 F8 62")},
        WriterCase{"ColorDepthRefused", [](OutputStream& o) { return writeColorDepth(o, 3); }, {}},
        WriterCase{"BlockHeight", [](OutputStream& o) { return writeBlockHeight(o, 300); },
                   hex("C1 2C 01 F8 63")},
        WriterCase{"ColorMapping", [](OutputStream& o) { return writeColorMapping(o, 1); },
                   hex("C0 01 F8 64")},
        WriterCase{
            "ColorMappingRefused", [](OutputStream& o) { return writeColorMapping(o, 2); }, {}},
        WriterCase{"CompressMode", [](OutputStream& o) { return writeCompressMode(o, 3); },
                   hex("C0 03 F8 65")},
        WriterCase{
            "CompressModeRefused", [](OutputStream& o) { return writeCompressMode(o, 4); }, {}},
        WriterCase{"DestinationSize",
                   [](OutputStream& o) { return writeDestinationSize(o, 4760, 6808); },
                   hex("D1 98 12 98 1A F8 67")},
        WriterCase{"DestinationSizeZeroWidth",
                   [](OutputStream& o) { return writeDestinationSize(o, 0, 6808); },
                   {}},
        WriterCase{"DestinationSizeZeroHeightAs16Bits",
                   [](OutputStream& o) { return writeDestinationSize(o, 4760, 0x10000); },
                   {}},
        WriterCase{"SourceHeight", [](OutputStream& o) { return writeSourceHeight(o, 6808); },
                   hex("C1 98 1A F8 6B")},
        WriterCase{"SourceHeightZero", [](OutputStream& o) { return writeSourceHeight(o, 0); }, {}},
        WriterCase{"SourceWidth", [](OutputStream& o) { return writeSourceWidth(o, 4760); },
                   hex("C1 98 12 F8 6C")},
        WriterCase{"SourceWidthZero", [](OutputStream& o) { return writeSourceWidth(o, 0); }, {}},
        WriterCase{"SourceWidthZeroAs16Bits",
                   [](OutputStream& o) { return writeSourceWidth(o, 0x20000); },
                   {}},
        WriterCase{"StartLine", [](OutputStream& o) { return writeStartLine(o, 0); },
                   hex("C1 00 00 F8 6D")},
        WriterCase{"VendorParam", [](OutputStream& o) { return writeVendorParam(o, 3); },
                   hex("C1 03 00 F8 81")}),
    [](const auto& info) { return std::string(info.param.name); });

// An operator is one byte with no value before it, so these functions need only the stream and go
// into the table without a lambda.
INSTANTIATE_TEST_SUITE_P(Operators, WriterTest,
                         testing::Values(WriterCase{"BeginPage", writeBeginPage, hex("43")},
                                         WriterCase{"EndPage", writeEndPage, hex("44")},
                                         WriterCase{"EndSession", writeEndSession, hex("42")},
                                         WriterCase{"CloseDataSource", writeCloseDataSource,
                                                    hex("49")},
                                         WriterCase{"BeginImage", writeBeginImage, hex("B0")},
                                         WriterCase{"ReadImage", writeReadImage, hex("B1")},
                                         WriterCase{"EndImage", writeEndImage, hex("B2")}),
                         [](const auto& info) { return std::string(info.param.name); });

Bytes counting(std::size_t n) {
  Bytes data(n);
  // The counter is a uint8_t and wraps from 255 to 0, so longer data repeats every 256 bytes. A
  // lost or swapped byte within the data shows up as a mismatch.
  std::iota(data.begin(), data.end(), uint8_t{0});
  return data;
}

// Used by two suites whose headers differ for the same count: 255 is C8 C0 FF for an array but FB
// FF for embedded data.
struct LengthCase {
  uint32_t count;
  const char* header;
};

class UByteArrayTest : public testing::TestWithParam<LengthCase> {};

TEST_P(UByteArrayTest, LengthElementIsTheSmallestThatFits) {
  const Bytes data = counting(GetParam().count);
  Capture capture;
  // For a count of 0 the vector is empty and data() may be null, so the writer must not read from
  // it. The header with length 0 is still expected.
  writeUByteArray(capture.out, data.data(), GetParam().count);
  EXPECT_EQ(capture.bytes(), test::concat({hex(GetParam().header), data}));
}

// Pairs of lengths sit on both sides of each change: 255 and 256 move from a one-byte to a
// two-byte length, 65535 and 65536 from two bytes to four.
INSTANTIATE_TEST_SUITE_P(Lengths, UByteArrayTest,
                         testing::Values(LengthCase{0, "C8 C0 00"}, LengthCase{12, "C8 C0 0C"},
                                         LengthCase{255, "C8 C0 FF"},
                                         LengthCase{256, "C8 C1 00 01"},
                                         LengthCase{65535, "C8 C1 FF FF"},
                                         LengthCase{65536, "C8 C2 00 00 01 00"}));

class EmbeddedDataTest : public testing::TestWithParam<LengthCase> {};

TEST_P(EmbeddedDataTest, LengthForm) {
  const Bytes data = counting(GetParam().count);
  Capture capture;
  // Takes the count before the data, the reverse of writeUByteArray.
  writeEmbeddedData(capture.out, GetParam().count, data.data());
  EXPECT_EQ(capture.bytes(), test::concat({hex(GetParam().header), data}));
}

// There are two forms and no type byte before the length. FB carries one byte, up to 255. From 256
// on, FA carries four bytes, low byte first: 70000 is 0x00011170, written 70 11 01 00.
INSTANTIATE_TEST_SUITE_P(Lengths, EmbeddedDataTest,
                         testing::Values(LengthCase{1, "FB 01"}, LengthCase{255, "FB FF"},
                                         LengthCase{256, "FA 00 01 00 00"},
                                         LengthCase{70000, "FA 70 11 01 00"}));

class VendorParamArrayTest : public testing::TestWithParam<uint32_t> {};

// The length element is always a uint16, whatever the count.
TEST_P(VendorParamArrayTest, Uint16LengthThenValuesThenIdentifier) {
  const uint32_t count = GetParam();
  std::vector<uint16_t> values(count);
  // The count is split by hand, low byte first: 300 is 0x012C and gives 2C 01. A count of 1 still
  // gets the two-byte form, where writeUnsigned would choose one byte.
  Bytes expected = {0xC9, 0xC1, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
  for (uint32_t i = 0; i < count; ++i) {
    // The low byte is 07 and the high byte counts up, so values written high byte first, or in the
    // wrong order, are noticed. From i = 256 the cast cuts the value back to 16 bits and the high
    // byte starts again at 0.
    values[i] = static_cast<uint16_t>(0x0100 * i + 7);
    expected.push_back(static_cast<uint8_t>(values[i]));
    expected.push_back(static_cast<uint8_t>(values[i] >> 8));
  }
  // The identifier follows the values, as with the single-value attributes.
  expected.push_back(0xF8);
  expected.push_back(0x81);
  Capture capture;
  writeVendorParamArray(capture.out, values.data(), count);
  EXPECT_EQ(capture.bytes(), expected);
}

INSTANTIATE_TEST_SUITE_P(Counts, VendorParamArrayTest, testing::Values(1u, 23u, 64u, 65u, 300u));

TEST(VendorParamArray, TwentyThreeValuesBeginC9C11700) {
  const std::vector<uint16_t> values(23, 0xABCD);
  Capture capture;
  writeVendorParamArray(capture.out, values.data(), 23);
  const Bytes bytes = capture.bytes();
  // Four bytes of header, 23 values of two bytes each and two bytes of identifier make 52.
  ASSERT_EQ(bytes.size(), 4u + 46u + 2u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), hex("C9 C1 17 00"));
  EXPECT_EQ(Bytes(bytes.end() - 2, bytes.end()), hex("F8 81"));
}

// Every attribute goes to the output as one write: value and identifier together.
TEST(AttributeWriters, OneWriteEach) {
  const uint16_t table[23] = {};
  // The last lambda captures table by reference, which is fine because table lives until the end
  // of the test.
  const std::vector<std::function<void(OutputStream&)>> writers = {
      [](OutputStream& o) { return writeOrientation(o, 0); },
      [](OutputStream& o) { return writePageCopies(o, 1); },
      [](OutputStream& o) { return writeColorDepth(o, 1); },
      [](OutputStream& o) { return writeBlockHeight(o, 5); },
      [](OutputStream& o) { return writeColorMapping(o, 0); },
      [](OutputStream& o) { return writeCompressMode(o, 1); },
      [](OutputStream& o) { return writeDestinationSize(o, 5, 6); },
      [](OutputStream& o) { return writeSourceHeight(o, 6); },
      [](OutputStream& o) { return writeSourceWidth(o, 5); },
      [](OutputStream& o) { return writeStartLine(o, 0); },
      [](OutputStream& o) { return writeVendorParam(o, 2); },
      [&](OutputStream& o) { return writeVendorParamArray(o, table, 23); },
  };
  for (std::size_t i = 0; i < writers.size(); ++i) {
    // A new sink for each writer starts the call count at zero. It has to be unbuffered: a
    // buffered one would join several small writes and hide a writer that splits its output.
    CountingSink sink;
    OutputStream out(sink.get());
    writers[i](out);
    EXPECT_EQ(sink.calls(), 1) << "writer " << i;
    EXPECT_FALSE(out.failed()) << "writer " << i;
  }
}

// The stream remembers the first failed write and hands nothing on after it: a
// job with a hole in it is of no use, and the job loop ends it at its next safe point.
TEST(WriteFailure, NothingFollowsAFailedWrite) {
  // Refuses the second call only. A third call would succeed, so the stream itself has to hold it
  // back.
  CountingSink sink({2});
  OutputStream out(sink.get());
  writeBeginSession(out, 0, 600, 600);  // C0, 00 (refused), then nothing more
  EXPECT_TRUE(out.failed());
  // Two calls means the rest of the session header was not even tried after the refused byte.
  EXPECT_EQ(sink.calls(), 2);
  writeBytes(out, kAbc, 3);
  flushOutput(out);
  // Neither a new write nor a flush may reach the sink after the failure, so the count must not
  // move.
  EXPECT_EQ(sink.calls(), 2);
  EXPECT_EQ(sink.bytes(), hex("C0"));
}

TEST(WriteFailure, AFailedFlushIsRemembered) {
  // On Linux this device accepts being opened, but writes to it fail as if the disk were full.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  OutputStream out(full);
  writeBytes(out, kAbc, 3);  // held in the stdio buffer
  // Three bytes fit in the buffer, so nothing has reached the device and no error can be known
  // yet. A caller that checks only after writing would miss it, hence the check after the flush.
  EXPECT_FALSE(out.failed());
  flushOutput(out);
  EXPECT_TRUE(out.failed());
  std::fclose(full);
}

TEST(WriteFailure, ZeroLengthWritesNeverFail) {
  // The first call would be refused, so a stream that has not failed proves that the empty write
  // never reached the sink.
  CountingSink sink({1});
  OutputStream out(sink.get());
  writeBytes(out, kAbc, 0);
  EXPECT_FALSE(out.failed());
  EXPECT_EQ(sink.calls(), 0);
}

// A write function sink: whole chunks of at most 64 KiB, the rest at the flush.
struct Calls {
  // Keeps the length of each call apart from the joined bytes, so that a test can check both how
  // the data was cut and that it arrived complete and in order.
  std::vector<std::size_t> writes;
  int flushes = 0;
  Bytes bytes;
  bool refuse = false;
};

bool recordWrite(void* context, const void* data, std::size_t length) {
  auto* c = static_cast<Calls*>(context);
  // The call is recorded before the answer is given, so a refused write still shows up in writes
  // and bytes.
  c->writes.push_back(length);
  const auto* b = static_cast<const uint8_t*>(data);
  c->bytes.insert(c->bytes.end(), b, b + length);
  return !c->refuse;
}
bool recordFlush(void* context) {
  ++static_cast<Calls*>(context)->flushes;
  return true;
}

TEST(CallbackSink, HandsOnChunksInOrderAndAtEveryFlush) {
  Calls calls;
  CallbackSink sink(recordWrite, recordFlush, &calls);
  OutputStream out(sink);
  // Longer than two chunks but not a multiple of one, so the run covers full chunks and a
  // remainder.
  const Bytes data = counting(150000);
  writeBytes(out, data.data(), 100000);
  // The sink passes on one chunk of 65536 and keeps the other 34464 bytes.
  EXPECT_EQ(calls.writes, std::vector<std::size_t>{CallbackSink::kChunk});
  writeBytes(out, data.data() + 100000, 50000);
  flushOutput(out);
  // The held 34464 bytes and the new 50000 make 84464: one more chunk goes out, and the flush
  // sends the remaining 18928. The outer parentheses keep the macro from splitting its argument at
  // the commas inside the braces.
  EXPECT_EQ(calls.writes, (std::vector<std::size_t>{CallbackSink::kChunk, CallbackSink::kChunk,
                                                    150000 - 2 * CallbackSink::kChunk}));
  EXPECT_EQ(calls.flushes, 1);
  EXPECT_EQ(calls.bytes, data);
  flushOutput(out);  // nothing held back: no empty write
  EXPECT_EQ(calls.writes.size(), 3u);
  EXPECT_EQ(calls.flushes, 2);
  EXPECT_FALSE(out.failed());
}

TEST(CallbackSink, AFailingWriteFunctionFailsTheStream) {
  Calls calls;
  calls.refuse = true;
  // The flush function may be null. The failure in this test has to come from the write function
  // alone.
  CallbackSink sink(recordWrite, nullptr, &calls);
  OutputStream out(sink);
  writeBytes(out, kAbc, 3);
  EXPECT_FALSE(out.failed());  // still held in the sink
  // The flush makes the sink hand over its three bytes. The write function answers false, and that
  // must reach the stream as a failure.
  flushOutput(out);
  EXPECT_TRUE(out.failed());
}

}  // namespace
}  // namespace qv
