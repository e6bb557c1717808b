/*
 * Exercises the reading of binary PPM pages, from the bare header up to a source of several pages.
 * Header cases go through a temporary file into readPageHeader, which works on a plain stdio
 * stream, so the test can see where the stream stands afterwards. The buffer tests pair
 * allocPageBuffer with freePageBuffer on one JobContext. With PpmSource the order is open, then
 * nextPage for a header, then fill for that page's pixel bytes.
 */
#include "job/ppm_reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/test_util.h"

namespace qv {
namespace {

using test::TempDir;

struct HeaderCase {
  const char* name;
  // Cases with a NUL inside pass an explicit length, since a string made from the literal alone
  // would end at the NUL.
  std::string bytes;
  // 0 for a complete header, 1 for input with no bytes at all, -1 for a header that is malformed
  // or cut off.
  int result;
  int next;  // the byte read after the call, EOF for none
};

class PageHeaderTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(PageHeaderTest, Reads) {
  TempDir dir;
  std::FILE* f = test::readerOf(test::toBytes(GetParam().bytes), dir);
  EXPECT_EQ(readPageHeader(f), GetParam().result);
  // After a success the stream must stand on the first pixel byte, with just one separator
  // consumed after the maximum value.
  if (GetParam().result == 0) {
    EXPECT_EQ(std::getc(f), GetParam().next);
  }
  std::fclose(f);
}

// One separator ends a token, so CR LF or a second LF leaves an empty token and the header is
// refused. A '#' opens a comment only where a token would start; in 64#0 it belongs to the token.
// Tokens may have 70 characters, not 71.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageHeaderTest,
    testing::Values(HeaderCase{"lineFeeds", "P6\n640 480\n255\nX", 0, 'X'},
                    HeaderCase{"blanks", "P6 640 480 255 X", 0, 'X'},
                    HeaderCase{"tabsAndFeeds", "P6\t640\v480\f255\rX", 0, 'X'},
                    HeaderCase{"comment", "P6\n# made by a test\n640 480\n255\nX", 0, 'X'},
                    HeaderCase{"commentEndsAtCarriageReturn", "P6 #c\r640 480 255\nX", 0, 'X'},
                    HeaderCase{"commentFirst", "#c\nP6 1 1 255 X", 0, 'X'},
                    HeaderCase{"hashInsideNumber", "P6 64#0 480 255 X", 0, 'X'},
                    HeaderCase{"emptyLine", "P6\n\n640 480\n255\nX", -1, 0},
                    HeaderCase{"crlf", "P6\r\n640 480\r\n255\r\nX", -1, 0},
                    HeaderCase{"otherMagic", "P3\n640 480\n255\n", -1, 0},
                    HeaderCase{"magicWithMore", "P6x\n640 480\n255\n", -1, 0},
                    HeaderCase{"magicThenNul", std::string("P6\0\n640 480\n255\nX", 17), -1, 0},
                    HeaderCase{"magicThenNuls", std::string("P6\0\0\0 1 1 255 X", 15), -1, 0},
                    HeaderCase{"endsInHeader", "P6\n640 48", -1, 0},
                    HeaderCase{"endsAfterMaximum", "P6\n640 480\n255", -1, 0},
                    HeaderCase{"empty", "", 1, 0}, HeaderCase{"lineFeedOnly", "\n", -1, 0},
                    HeaderCase{"token70", "P6 " + std::string(70, '1') + " 1 255 X", 0, 'X'},
                    HeaderCase{"token71", "P6 " + std::string(71, '1') + " 1 255 X", -1, 0}),
    [](const testing::TestParamInfo<HeaderCase>& i) { return std::string(i.param.name); });

TEST(PageBuffer, ZeroRowBytesIsRefused) {
  JobContext job(stdout);
  testing::internal::CaptureStderr();
  EXPECT_EQ(allocPageBuffer(job, 0, 10), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid Parameter(s).\n");
  EXPECT_EQ(job.pageBuffer, nullptr);
}

// 2^44 bytes times 4 rows is 2^46, which fits a 64-bit size, so the product does not wrap to a
// small amount that could be allocated.
TEST(PageBuffer, ImpossibleSizeIsReported) {
  JobContext job(stdout);
  testing::internal::CaptureStderr();
  EXPECT_EQ(allocPageBuffer(job, std::size_t{1} << 44, 4), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Insufficient memory!\n");
}

// Freeing clears the job's pointer but keeps the storage, so a request of the same size gets the
// same address back.
TEST(PageBuffer, StorageIsKeptWhileTheSizeStays) {
  JobContext job(stdout);
  ASSERT_EQ(allocPageBuffer(job, 30, 10), 0);
  const uint8_t* first = job.pageBuffer;
  freePageBuffer(job);
  EXPECT_EQ(job.pageBuffer, nullptr);
  ASSERT_EQ(allocPageBuffer(job, 30, 10), 0);
  EXPECT_EQ(job.pageBuffer, first);
}

TEST(PpmSource, ReadsPagesAndSaysWhenTheInputEndsInsideOne) {
  TempDir dir;
  const std::string path =
      dir.write("in", test::concat({test::ppmPage(1, 1, 7, 8, 9), test::toBytes("P6 2 1 255\n"),
                                    test::Bytes{1, 2, 3, 4, 5}}));
  PpmSource source;
  ASSERT_TRUE(source.open(path.c_str()));
  uint8_t buffer[6] = {};
  ASSERT_EQ(source.nextPage(), NextPage::kPage);
  FillResult r = source.fill(buffer, 3);
  EXPECT_EQ(r.result, Fill::kFull);
  EXPECT_EQ(r.bytes, 3u);
  EXPECT_EQ(test::Bytes(buffer, buffer + 3), (test::Bytes{7, 8, 9}));
  ASSERT_EQ(source.nextPage(), NextPage::kPage);
  // The second page is 2 by 1 pixels and needs 6 bytes, but only 5 are left.
  r = source.fill(buffer, 6);
  EXPECT_EQ(r.result, Fill::kShort);
  EXPECT_EQ(r.bytes, 5u);
  EXPECT_EQ(source.fill(buffer, 6).result, Fill::kNothing);
  EXPECT_EQ(source.nextPage(), NextPage::kEnd);
}

TEST(PpmSource, MalformedHeaderAndUnopenableFile) {
  TempDir dir;
  PpmSource source;
  EXPECT_FALSE(source.open(dir.file("missing").c_str()));
  ASSERT_TRUE(source.open(dir.write("in", "P3\n1 1\n255\n").c_str()));
  EXPECT_EQ(source.nextPage(), NextPage::kMalformed);
}

}  // namespace
}  // namespace qv
