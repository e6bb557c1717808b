/*
 * Checks how a settings file changes a SettingsTable, and the smaller functions that work on lines
 * and rows. The parameterized test writes each text to a temporary file, runs readSettingsFile on
 * a fresh table, then compares the return code, stderr, the printer name and optionally one
 * setting. Separate tests cover a file that cannot be opened, line reading, key and value
 * splitting, and the lookups on the table itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/test_util.h"
#include "settings/settings_table.h"

namespace qv {
namespace {

using test::TempDir;

struct FileCase {
  const char* name;
  const char* text;
  int result;
  const char* printer;
  const char* key;       // setting checked afterwards (nullptr: none)
  const char* expected;  // its text, or the number for numeric rows
};

class SettingsFileTest : public testing::TestWithParam<FileCase> {};

std::string currentText(const SettingsTable& t, const char* key) {
  for (const SettingEntry& e : t.rows) {
    if (std::strcmp(e.key, key) != 0) continue;
    if (e.valueCount == 0) return std::to_string(e.number);
    return e.nIndex < 0 ? "<none>" : e.values[e.nIndex];
  }
  return "<no such key>";
}

TEST_P(SettingsFileTest, SetsTheTable) {
  const FileCase& c = GetParam();
  TempDir dir;
  SettingsTable table;
  testing::internal::CaptureStderr();
  EXPECT_EQ(readSettingsFile(dir.write("rc", c.text).c_str(), table), c.result);
  const std::string err = testing::internal::GetCapturedStderr();
  // Unknown keys and values print nothing and still return 0; only a bad section header or a
  // misplaced setting yields code 5 and this message.
  EXPECT_EQ(err, c.result == 5 ? "Error: invalid printer name at rc-file !!\n" : "");
  // The name is checked after failures too: a refused second section leaves the first name in
  // place.
  EXPECT_STREQ(table.printerName, c.printer);
  if (c.key) {
    EXPECT_EQ(currentText(table, c.key), c.expected);
  }
}

// Blanks and tabs are dropped even inside names, but a carriage return stays: "Thick\r" matches no
// value and leaves Plain, while the number in "2\r" ends before it. Numbers stop at the first
// character that does not fit, give 0 for "abc", and keep their low 16 bits, so 70000 becomes
// 4464. One section header is allowed, ahead of any setting, with a name of 1 to 31 characters.
// Reading stops at a second header, so secondSection keeps Copies at 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileTest,
    testing::Values(
        FileCase{"blanks", "[qvc510]\nMedia Type = Thick\n", 0, "qvc510", "MediaType", "Thick"},
        FileCase{"tabs", "[qv c510]\n\tCopies\t=\t 7\n", 0, "qvc510", "Copies", "7"},
        FileCase{"crlfEnum", "[qvc510]\r\nMediaType=Thick\r\n", 0, "qvc510", "MediaType", "Plain"},
        FileCase{"crlfNumber", "[qvc510]\r\nCopies=2\r\n", 0, "qvc510", "Copies", "2"},
        FileCase{"lowerKey", "[p]\ncopies=2\n", 0, "p", "Copies", "1"},
        FileCase{"notANumber", "[p]\nCopies=abc\n", 0, "p", "Copies", "0"},
        FileCase{"low16Bits", "[p]\nCopies=70000\n", 0, "p", "Copies", "4464"},
        FileCase{"negative", "[p]\nBrightness=-25\n", 0, "p", "Brightness", "-25"},
        FileCase{"hugeNumber", "[p]\nCopies=18446744073709551617\n", 0, "p", "Copies", "1"},
        FileCase{"digitsThenJunk", "[p]\nCopies=2#x\n", 0, "p", "Copies", "2"},
        FileCase{"enumWithJunk", "[p]\nCollate=ON#x\n", 0, "p", "Collate", "OFF"},
        FileCase{"laterWins", "[p]\nCollate=ON\nCollate=OFF\nCollate=ON\n", 0, "p", "Collate",
                 "ON"},
        FileCase{"unknownValueKeeps", "[p]\nQVResolution=Normal\nQVResolution=Ultra\n", 0, "p",
                 "QVResolution", "Normal"},
        FileCase{"caseSensitiveValue", "[p]\nDuplex=duplextumble\n", 0, "p", "Duplex", "None"},
        FileCase{"noEquals", "[p]\nCopies\n", 0, "p", "Copies", "1"},
        FileCase{"commentsFirst", "# a comment\n\n   \n#[x]\n[p]\nQVGray=ON\n", 0, "p", "QVGray",
                 "ON"},
        FileCase{"nameCutAtBracket", "[qvc510]and more\nQVGray=ON\n", 0, "qvc510", "QVGray", "ON"},
        FileCase{"nameWithoutBracket", "[qvc510\n", 0, "qvc510", nullptr, nullptr},
        FileCase{"name31", "[abcdefghijklmnopqrstuvwxyz12345]\n", 0,
                 "abcdefghijklmnopqrstuvwxyz12345", nullptr, nullptr},
        FileCase{"name32", "[abcdefghijklmnopqrstuvwxyz123456]\n", 5, "", nullptr, nullptr},
        FileCase{"noSection", "# nothing\n\n", 0, "", "PageSize", "A4"},
        FileCase{"lonelyBracket", "[\n", 5, "", nullptr, nullptr},
        FileCase{"emptyName", "[]\nCopies=3\n", 5, "", "Copies", "1"},
        FileCase{"settingBeforeSection", "Copies=3\n[p]\n", 5, "", "Copies", "1"},
        FileCase{"secondSection", "[p]\nCopies=3\n[q]\nCopies=4\n", 5, "p", "Copies", "3"},
        FileCase{"sameSectionTwice", "[p]\n[p]\n", 5, "p", nullptr, nullptr},
        FileCase{"skipBlankDefault", "[p]\n", 0, "p", "QVSkipBlank", "<none>"},
        FileCase{"skipBlankSet", "[p]\nQVSkipBlank=ON\n", 0, "p", "QVSkipBlank", "ON"},
        FileCase{"keyValueWithEquals", "[p]\nCopies=3=4\n", 0, "p", "Copies", "3"}),
    [](const testing::TestParamInfo<FileCase>& i) { return std::string(i.param.name); });

TEST(SettingsFile, UnopenableFileIsCode1WithItsPath) {
  SettingsTable table;
  testing::internal::CaptureStderr();
  EXPECT_EQ(readSettingsFile("/nonexistent/rc", table), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: /nonexistent/rc :cannot open file !!\n");
}

TEST(SettingsFile, LongLineIsReadInTwoPieces) {
  TempDir dir;
  std::FILE* f = std::fopen(dir.write("long", std::string(1500, 'x') + "\nend\n").c_str(), "r");
  char line[kSettingsLineSize];
  ASSERT_TRUE(readSettingsLine(line, f));
  // A call returns at most 1023 characters, so 1500 are split into 1023 and 477. The newline is
  // removed, and the next call starts with the following line.
  EXPECT_EQ(std::strlen(line), 1023u);
  ASSERT_TRUE(readSettingsLine(line, f));
  EXPECT_EQ(std::strlen(line), 477u);
  ASSERT_TRUE(readSettingsLine(line, f));
  EXPECT_STREQ(line, "end");
  EXPECT_FALSE(readSettingsLine(line, f));
  std::fclose(f);
}

TEST(SettingsFile, SplitKeyValueTakesTheFirstEquals) {
  SettingsTable table;
  char value[kSettingsLineSize];
  // -1 means the key is unknown and -2 that there is no equals sign; otherwise the result is the
  // row index. The value is copied out even when the key is unknown.
  EXPECT_EQ(splitKeyValue(table, "a=b=c", value), -1);
  EXPECT_STREQ(value, "b=c");
  EXPECT_EQ(splitKeyValue(table, "Copies", value), -2);
  EXPECT_EQ(splitKeyValue(table, "Saturation=-5", value), Row::kSaturation);
  EXPECT_STREQ(value, "-5");
  EXPECT_EQ(splitKeyValue(table, "Copie=1", value), -1);  // a prefix of a key is not the key
}

TEST(SettingsTable, DefaultsAndInnerValues) {
  SettingsTable table;
  EXPECT_STREQ(lookupSetting(table, "PageSize"), "A4");
  // The inner value is a code belonging to the chosen text, not its position in the list, and it
  // can exceed 255, as 258 and 263 below show.
  EXPECT_EQ(GetPjpInnerValue(Row::kPageSize, table), 9);
  EXPECT_STREQ(lookupSetting(table, "QVResolution"), "Fine");
  EXPECT_EQ(GetPjpInnerValue(Row::kResolution, table), 2);
  EXPECT_EQ(GetPjpInnerValue(Row::kMonoColor, table), 2);
  EXPECT_EQ(lookupSetting(table, "Copies"), nullptr);  // numeric rows have no text
  EXPECT_EQ(lookupSetting(table, "NoSuchKey"), nullptr);
  // The defaults have to be checked before this point, since each setEnumParam that returns 0
  // changes the shared table.
  ASSERT_EQ(setEnumParam(table, Row::kInputSlot, "MPTray"), 0);
  EXPECT_EQ(GetPjpInnerValue(Row::kInputSlot, table), 258);
  ASSERT_EQ(setEnumParam(table, Row::kPageSize, "EnvPRC5Rotated"), 0);
  EXPECT_EQ(GetPjpInnerValue(Row::kPageSize, table), 263);
  EXPECT_EQ(setEnumParam(table, Row::kMediaType, "Postcard"), 0);
  EXPECT_EQ(GetPjpInnerValue(Row::kMediaType, table), 10);
  // Values are matched case-sensitively, so "plain" is refused although "Plain" is a valid media
  // type.
  EXPECT_EQ(setEnumParam(table, Row::kMediaType, "plain"), -1);
}

}  // namespace
}  // namespace qv
