// The table that binds every printer option to its settings key, PPD option,
// page-header field and IPP attribute agrees with the settings table.
#include "settings/printer_options.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "settings/settings_table.h"

namespace qv {
namespace {

// Finds a row by exact, case-sensitive key and returns its index, or -1 when no row has that key.
int rowOf(const SettingsTable& table, const char* key) {
  for (int row = 0; row < kSettingCount; ++row) {
    if (std::strcmp(table.rows[row].key, key) == 0) return row;
  }
  return -1;
}

TEST(PrinterOptions, EveryChoiceIsAnAllowedSettingsValue) {
  for (const PrinterOption& option : kPrinterOptions) {
    SCOPED_TRACE(option.key);
    SettingsTable table;
    const int row = rowOf(table, option.key);
    // An ASSERT, because going on with -1 would index in front of the rows.
    ASSERT_GE(row, 0);
    // A row without a value list is a numeric setting, and the option must agree on that.
    EXPECT_EQ(table.rows[row].valueCount == 0, option.numeric());
    // insert().second is false for a value already in the set, which exposes duplicates. A
    // repeated code or keyword would make the lookup from it back to a choice ambiguous.
    std::set<int> codes;
    std::set<std::string> ppd, ipp;
    for (const OptionChoice& c : option.choices) {
      EXPECT_EQ(setEnumParam(table, row, c.setting), 0) << c.setting;
      EXPECT_TRUE(codes.insert(c.code).second) << "code " << c.code << " twice";
      EXPECT_TRUE(ppd.insert(c.ppd).second) << c.ppd;
      EXPECT_TRUE(ipp.insert(c.ipp).second) << c.ipp;
      // In a cupsInteger, 0 means the raster does not carry the option.
      if (option.field == HeaderField::kInteger) {
        EXPECT_NE(c.code, 0) << c.setting;
      }
    }
    if (option.numeric()) {
      EXPECT_LE(option.min, option.defaultValue);
      EXPECT_LE(option.defaultValue, option.max);
      EXPECT_GT(option.step, 0);
    } else {
      EXPECT_LT(option.defaultChoice, static_cast<int>(option.choices.size()));
    }
  }
}

TEST(PrinterOptions, EveryHeaderIntegerCarriesOneOption) {
  std::set<int> used;
  for (const PrinterOption& option : kPrinterOptions) {
    if (option.field != HeaderField::kInteger) continue;
    // cupsInteger in the CUPS page header has 16 elements, so valid indexes are 0 to 15. Two
    // options sharing one would overwrite each other.
    EXPECT_GE(option.integer, 0);
    EXPECT_LT(option.integer, 16);
    EXPECT_TRUE(used.insert(option.integer).second) << option.key;
  }
}

TEST(PrinterOptions, ChoicesByCodeAndByKeyword) {
  const PrinterOption* matching = printerOption("QVColorMatching");
  ASSERT_NE(matching, nullptr);
  // The two lookups treat unknown input differently. choiceOfCode returns a reference and falls
  // back to the default choice, while choiceOfIpp returns a pointer that is null without a match
  // and compares case-sensitively.
  EXPECT_STREQ(choiceOfCode(*matching, 2).setting, "Vivid");
  EXPECT_STREQ(choiceOfCode(*matching, 0).setting, "Normal");   // not carried: the default
  EXPECT_STREQ(choiceOfCode(*matching, 99).setting, "Normal");  // unknown: the default
  ASSERT_NE(choiceOfIpp(*matching, "none"), nullptr);
  EXPECT_STREQ(choiceOfIpp(*matching, "none")->setting, "None");
  EXPECT_EQ(choiceOfIpp(*matching, "None"), nullptr);
  EXPECT_EQ(printerOption("Language"), nullptr);
}

TEST(PrinterModels, NamesFitTheSettingsAndThePpdNamesAreEightDotThree) {
  std::set<std::string> names, files;
  for (const PrinterModel& m : kPrinterModels) {
    EXPECT_LE(std::strlen(m.name), static_cast<std::size_t>(kPrinterNameMax));
    EXPECT_TRUE(names.insert(m.name).second);
    const std::string file = m.pcFileName;
    const auto dot = file.find('.');
    // Without a dot, the length arithmetic below would work on npos, so the test stops here.
    ASSERT_NE(dot, std::string::npos) << file;
    EXPECT_LE(dot, 8u) << file;
    EXPECT_LE(file.size() - dot - 1, 3u) << file;
    EXPECT_TRUE(files.insert(file).second) << file;
    // Of the models in the table, qvl410 alone must be marked as lacking duplex.
    EXPECT_EQ(m.duplex, std::strcmp(m.name, "qvl410") != 0) << m.name;
  }
  // Adding or removing a model means changing this count.
  EXPECT_EQ(names.size(), 9u);
}

// The printable area lies within the sheet's margins of 12 points, and the page
// the filter derives from it (whole points) is the sheet within a point.
TEST(PaperSizes, SheetsHoldThePrintableSizeWithTheirMargins) {
  for (const PaperSize& p : kPaperSizes) {
    SCOPED_TRACE(p.setting);
    // Sheet sizes are in hundredths of a millimetre, 2540 to the inch. A sheet 21000 wide is
    // 595.28 points; less 24 for the margins, it has room for 4760 dots at 600 per inch. Going
    // back, 4760 * 72 / 600 gives 571 whole points, and 571 + 24 = 595 is within a point of the
    // sheet.
    const double widthPt = p.sheetWidth / 2540.0 * 72, lengthPt = p.sheetLength / 2540.0 * 72;
    EXPECT_LE(p.printWidth, (widthPt - 2 * kMarginPoints) * 600 / 72);
    EXPECT_LE(p.printHeight, (lengthPt - 2 * kMarginPoints) * 600 / 72);
    EXPECT_NEAR(p.printWidth * 72 / 600 + 2 * kMarginPoints, widthPt, 1.0);
    EXPECT_NEAR(p.printHeight * 72 / 600 + 2 * kMarginPoints, lengthPt, 1.0);
  }
}

}  // namespace
}  // namespace qv
