// Copies on sheets through ppmtoqvpdl: the table of copies, sides and
// documents, each job read back side by side and cut into sheets. Collated
// copies are the spooler's (the filter prints the pages it is given once, as
// the job loop's tests show), so the filter's own copies are the uncollated
// ones.
#include "common/sheets.h"

#include <gtest/gtest.h>

#include "common/test_util.h"

namespace qv {
namespace {

using test::Bytes;
using test::SheetCase;
using test::TempDir;

constexpr char kPaperInfo[] = "PaperInfo 1 600dpi test\nA4: 64 10\n";

Bytes document(const SheetCase& c) {
  Bytes pages;
  for (int p : c.document) {
    const test::PageColour colour = test::colourOfPage(p);
    pages = test::concat({pages, test::ppmPage(64, 10, colour.r, colour.g, colour.b)});
  }
  return pages;
}

JobInfo runCase(const SheetCase& c, TempDir& dir) {
  const char* sides[] = {"None", "DuplexNoTumble", "DuplexTumble"};
  std::string settings = c.duplexUnit ? "[qvc510]\n" : "[qvl410]\n";
  settings += "QVResolution=Normal\nCollate=OFF\nQVSkipBlank=ON\n";
  settings.append("Copies=").append(std::to_string(c.copies)).append("\n");
  settings.append("Duplex=").append(sides[c.sides]).append("\n");
  const std::string rc = dir.write("rc", settings);
  const std::string pi = dir.write("pi", kPaperInfo);
  const std::string in = dir.write("in", document(c));
  const test::RunResult r =
      test::run(std::string("TMPDIR='") + dir.path() + "' '" QV_FILTER "' -rc '" + rc + "' -pi '" +
                pi + "' '" + in + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  JobInfo info;
  InspectError error;
  InspectOptions options;
  options.keepPlanes = false;
  EXPECT_TRUE(inspectJob(r.out, info, error, options)) << error.what;
  return info;
}

TEST(Sheets, EveryCopyOnSheetsOfItsOwn) {
  for (const SheetCase& c : test::sheetCases()) {
    if (c.collate) continue;
    TempDir dir;
    const JobInfo info = runCase(c, dir);
    test::expectSheets(c, info.pages);
  }
}

// Two copies of a one-page document on long-edge sheets: the page, a white
// back, the page again, each copy's page a front, not turned.
TEST(Sheets, AnOddSheetHasAWhiteBackBetweenItsCopies) {
  SheetCase c;
  c.document = {1, 2, 3};
  c.copies = 2;
  c.sides = 1;
  TempDir dir;
  const JobInfo info = runCase(c, dir);
  ASSERT_EQ(info.pages.size(), 7u);
  EXPECT_EQ(test::pageOfSide(info.pages[5]), 0);
  EXPECT_TRUE(info.pages[5].hasImage);  // a white page, but a page
  EXPECT_FALSE(info.pages[6].hasVendorFlag);
}

}  // namespace
}  // namespace qv
