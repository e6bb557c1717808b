#pragma once
// Copies, collation and sides as the printer stacks them: the pages of a
// document are told apart by their colour (page 1 black, 2 cyan, 3 magenta, 4
// yellow: the plane that carries most of the ink), every job a front end
// writes is read back side by side and cut into sheets, and held against the
// sides the document should give: every copy in order, every copy on sheets
// of its own, no sheet with one page on both sides.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "inspect/job_reader.h"
#include "planes.h"

namespace qv::test {

// A document page by its number; 0 is a white page.
struct PageColour {
  uint8_t r, g, b;
};
inline PageColour colourOfPage(int page) {
  static constexpr std::array<PageColour, 5> kColours = {
      {{255, 255, 255}, {0, 0, 0}, {0, 255, 255}, {255, 0, 255}, {255, 255, 0}}};
  return kColours.at(static_cast<std::size_t>(page));
}

// The document page a printed side carries, by its ink: 0 for none.
inline int pageOfSide(const PageInfo& side) {
  static constexpr std::array<int, 4> kPageOfPlane = {1, 2, 3, 4};  // K, C, M, Y
  int page = 0;
  uint64_t most = 0;
  for (int n = 0; n < kPlaneCount; ++n) {
    if (side.planes[n].ink > most) {
      most = side.planes[n].ink;
      page = kPageOfPlane[n];
    }
  }
  return page;
}

struct SheetCase {
  std::vector<int> document;  // its pages; 0: a white page, left out as blank
  int copies = 1;
  bool collate = false;
  int sides = 0;           // 0 one-sided, 1 long edge (no tumble), 2 short edge (tumble)
  bool duplexUnit = true;  // the model has one

  bool twoSided() const { return sides != 0 && duplexUnit; }
  std::string name() const {
    std::string s = std::to_string(copies);
    s += collate ? " collated, " : " uncollated, ";
    s += sides == 0 ? "one-sided" : sides == 1 ? "long edge" : "short edge";
    if (!duplexUnit) s += " without a duplex unit";
    s += ", pages";
    for (int p : document) s.append(" ").append(std::to_string(p));
    return s;
  }
};

// The sides the case prints. Blank pages are left out; the document's sheets
// are its printed pages one or two at a time; collated, the document's sheets
// follow each other once per copy, uncollated, every sheet its copies in a
// row. A sheet of one page on two sides has a white back, except at the very
// end of the job.
inline std::vector<int> expectedSides(const SheetCase& c) {
  std::vector<int> printed;
  for (int p : c.document) {
    if (p != 0) printed.push_back(p);
  }
  const std::size_t perSheet = c.twoSided() ? 2 : 1;
  std::vector<std::vector<int>> sheets;
  for (std::size_t i = 0; i < printed.size(); i += perSheet) {
    std::vector<int> sheet(
        printed.begin() + static_cast<std::ptrdiff_t>(i),
        printed.begin() + static_cast<std::ptrdiff_t>(std::min(i + perSheet, printed.size())));
    sheet.resize(perSheet, 0);
    sheets.push_back(sheet);
  }
  std::vector<int> sides;
  auto add = [&](const std::vector<int>& sheet) {
    sides.insert(sides.end(), sheet.begin(), sheet.end());
  };
  if (c.collate) {
    for (int copy = 0; copy < c.copies; ++copy) {
      for (const auto& sheet : sheets) add(sheet);
    }
  } else {
    for (const auto& sheet : sheets) {
      for (int copy = 0; copy < c.copies; ++copy) add(sheet);
    }
  }
  if (!sides.empty() && sides.back() == 0) sides.pop_back();  // the last white back
  return sides;
}

// Checks the job's sides against the case, side by side and as sheets: the
// document pages, one- or two-sided as asked, the backs of long-edge sheets
// turned and their fronts not, no sheet with the same page twice.
inline void expectSheets(const SheetCase& c, std::span<const PageInfo> pages) {
  SCOPED_TRACE(c.name());
  std::vector<int> got;
  for (const PageInfo& p : pages) got.push_back(pageOfSide(p));
  EXPECT_EQ(got, expectedSides(c));
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const PageInfo& p = pages[i];
    EXPECT_EQ(p.duplex, c.twoSided()) << "side " << i;
    if (c.twoSided()) {
      EXPECT_EQ(p.duplexPageMode, c.sides == 2 ? 0x81 : 0) << "side " << i;
    }
    const bool back = c.twoSided() && i % 2 == 1;
    EXPECT_EQ(p.hasVendorFlag, back && c.sides == 1) << "side " << i;
    if (back) {
      EXPECT_TRUE(got[i] == 0 || got[i] != got[i - 1])
          << "sheet " << i / 2 << " holds page " << got[i] << " on both sides";
    }
  }
}

// The table: 1 to 3 copies, collated or not, one-sided, both two-sided modes
// and two-sided on a model without a duplex unit, documents of one to three
// pages and with a white page under blank-page skip.
inline std::vector<SheetCase> sheetCases() {
  const std::vector<std::vector<int>> documents = {{1}, {1, 2}, {1, 2, 3}, {1, 0, 2}, {0, 1, 2, 3}};
  std::vector<SheetCase> cases;
  for (int copies : {1, 2, 3}) {
    for (bool collate : {false, true}) {
      for (int sides : {0, 1, 2, -1}) {
        for (const auto& document : documents) {
          SheetCase c;
          c.document = document;
          c.copies = copies;
          c.collate = collate;
          c.sides = sides < 0 ? 1 : sides;
          c.duplexUnit = sides >= 0;
          cases.push_back(c);
        }
      }
    }
  }
  return cases;
}

inline bool hasBlankPage(const SheetCase& c) {
  for (int p : c.document) {
    if (p == 0) return true;
  }
  return false;
}

}  // namespace qv::test
