/*
 * Checks how readPaperInfo finds the printable width and height of the selected page size in a
 * text file of whitespace-separated words. A parameterized test feeds it small files and compares
 * the return code, the stderr text and, on success, both sizes. Two further tests cover a path
 * that cannot be opened and run translateSettings over each page size in the settings table, using
 * the example file.
 */
#include "settings/paper_info.h"

#include <gtest/gtest.h>

#include "common/test_util.h"
#include "settings/print_params.h"

namespace qv {
namespace {

using test::TempDir;

// Width and height are compared only when result is 0. Result 6 stands for a malformed header or
// record, 7 for a readable file without a match.
struct PaperCase {
  const char* name;
  const char* paper;  // PageSize
  const char* text;
  int result;
  int width;
  int height;
};

class PaperInfoTest : public testing::TestWithParam<PaperCase> {};

TEST_P(PaperInfoTest, FindsTheRecord) {
  const PaperCase& c = GetParam();
  TempDir dir;
  SettingsTable table;
  ASSERT_EQ(setEnumParam(table, Row::kPageSize, c.paper), 0);
  JobSettings settings;
  testing::internal::CaptureStderr();
  EXPECT_EQ(readPaperInfo(dir.write("pi", c.text).c_str(), table, settings), c.result);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string p = c.paper;
  if (c.result == 0) {
    EXPECT_EQ(err, "");
    EXPECT_EQ(settings.printWidth, c.width);
    EXPECT_EQ(settings.printHeight, c.height);
  } else if (c.result == 6) {
    EXPECT_EQ(err, "Error: " + p + " :invalid format found in paperinf !!\n");
  } else {
    EXPECT_EQ(err, "Error: " + p + ": paper info not found in paperinf !!\n");
  }
}

// Four header words come first, wherever the line breaks fall, then records of name, width and
// height. In threeWordHeader, "A4:" is taken as the fourth header word, so 4760 6814 is left as an
// incomplete record, hence 6. A name matches when the text before its colon equals the page size.
// Reading stops at the first match, so a bad record matters only ahead of it. Numbers keep their
// low 16 bits as signed: 70000 - 65536 = 4464.
INSTANTIATE_TEST_SUITE_P(
    Cases, PaperInfoTest,
    testing::Values(
        PaperCase{"plain", "A4", "h1 h2 h3 h4\nA4: 4760 6814\n", 0, 4760, 6814},
        PaperCase{"freeAfterColon", "A4", "h1 h2 h3 h4\nA4:210x297 100 200\n", 0, 100, 200},
        PaperCase{"bareNameNoMatch", "A4", "h1 h2 h3 h4\nA4 1 2\nA4x: 3 4\nA40: 5 6\n", 7, 0, 0},
        PaperCase{"laterMatch", "A4", "h1 h2 h3 h4\nA40: 5 6\nA4: 7 8\n", 0, 7, 8},
        PaperCase{"lineBreaks", "Letter", "h1 h2\nh3 h4\nLetter:\n4900\n6400", 0, 4900, 6400},
        PaperCase{"headerOnly", "A4", "h1 h2 h3 h4\n", 7, 0, 0},
        PaperCase{"headerOnlyNoNewline", "A4", "h1 h2 h3 h4", 7, 0, 0},
        PaperCase{"empty", "A4", "", 6, 0, 0}, PaperCase{"blankOnly", "A4", " \n\n", 6, 0, 0},
        PaperCase{"shortHeader", "A4", "h1 h2 h3", 6, 0, 0},
        PaperCase{"threeWordHeader", "A4", "h1 h2 h3\nA4: 4760 6814\n", 6, 0, 0},
        PaperCase{"firstWins", "A4", "h h h h A4: 1 2 A4: 3 4", 0, 1, 2},
        PaperCase{"badBeforeMatch", "A4", "h h h h B5: x 2 A4: 3 4", 6, 0, 0},
        PaperCase{"badAfterMatch", "A4", "h h h h A4: 3 4 B5: x", 0, 3, 4},
        PaperCase{"missingNumber", "A4", "h h h h B5: 1\n", 6, 0, 0},
        PaperCase{"low16Bits", "A4", "h h h h A4: 70000 -1\n", 0, 4464, -1},
        PaperCase{
            "overlongHeaderWord", "A4",
            "h h h hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh A4: 1 2\n", 6,
            0, 0}),
    [](const testing::TestParamInfo<PaperCase>& i) { return std::string(i.param.name); });

TEST(PaperInfo, UnopenableFileIsCode1WithItsPath) {
  SettingsTable table;
  JobSettings settings;
  testing::internal::CaptureStderr();
  EXPECT_EQ(readPaperInfo("/nonexistent/pi", table, settings), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: /nonexistent/pi :cannot open file !!\n");
}

TEST(PaperInfo, ExampleFileHasEveryPageSize) {
  SettingsTable table;
  const SettingEntry& sizes = table.rows[Row::kPageSize];
  for (int i = 0; i < sizes.valueCount; ++i) {
    ASSERT_EQ(setEnumParam(table, Row::kPageSize, sizes.values[i]), 0);
    // Fresh settings for each size, so that a width left from the previous one cannot satisfy the
    // checks.
    JobSettings s;
    s.paperInfoPath = QV_EXAMPLES "/paperinfo.txt";
    ASSERT_EQ(translateSettings(table, s), 0) << sizes.values[i];
    // The page is the sheet in whole points: the printable area plus 12 points a side.
    EXPECT_EQ(s.pageWidthPt - 24, s.printWidth * 72 / 600) << sizes.values[i];
    EXPECT_GT(s.printWidth, 1000) << sizes.values[i];
  }
}

}  // namespace
}  // namespace qv
