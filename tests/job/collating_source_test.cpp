// Collated copies a front end makes: the document is given once by its
// source and again from the kept pages, every copy saying where it starts.
#include "job/collating_source.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/memory_source.h"
#include "common/test_util.h"

namespace qv {
namespace {

using test::Bytes;

struct Given {
  std::vector<Bytes> pages;
  std::vector<bool> starts;
  NextPage last = NextPage::kPage;
};

// Takes every page as the job loop does: fills of 6 bytes until a fill comes
// back short.
Given takeAll(PageSource& source) {
  Given g;
  for (;;) {
    g.last = source.nextPage();
    if (g.last != NextPage::kPage) return g;
    g.starts.push_back(source.startsCopy());
    Bytes page;
    for (;;) {
      uint8_t buffer[6];
      const FillResult r = source.fill(buffer, sizeof buffer);
      page.insert(page.end(), buffer, buffer + r.bytes);
      if (r.result != Fill::kFull) break;
    }
    g.pages.push_back(page);
  }
}

class Tmp {
 public:
  explicit Tmp(const std::string& dir) { setenv("TMPDIR", dir.c_str(), 1); }
  ~Tmp() { unsetenv("TMPDIR"); }
};

const Bytes kA = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
const Bytes kB = {21, 22, 23, 24, 25, 26, 27};  // a page cut short

TEST(CollatingSource, GivesTheDocumentAgainForEveryCopy) {
  test::TempDir dir;
  const Tmp tmp(dir.path());
  test::MemoryPageSource document({kA, kB});
  CollatingSource copies(document, 3);
  const Given g = takeAll(copies);
  EXPECT_EQ(g.last, NextPage::kEnd);
  EXPECT_EQ(g.pages, (std::vector<Bytes>{kA, kB, kA, kB, kA, kB}));
  EXPECT_EQ(g.starts, (std::vector<bool>{false, false, true, false, true, false}));
  EXPECT_EQ(copies.problem(), "");
  // The kept pages have no name in the folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(CollatingSource, OneCopyIsTheDocumentAlone) {
  test::MemoryPageSource document({kA, kB});
  CollatingSource copies(document, 1);
  const Given g = takeAll(copies);
  EXPECT_EQ(g.pages, (std::vector<Bytes>{kA, kB}));
  EXPECT_EQ(copies.problem(), "");
}

TEST(CollatingSource, WithoutATemporaryFileOneCopyAndWhy) {
  const Tmp tmp("/nonexistent/tmp");
  test::MemoryPageSource document({kA, kB});
  CollatingSource copies(document, 3);
  const Given g = takeAll(copies);
  EXPECT_EQ(g.pages, (std::vector<Bytes>{kA, kB}));
  EXPECT_EQ(copies.problem(), "1 of 3 copies printed: no temporary file for the others");
}

// A document that did not end as it should ends the job with its pages, and
// no copies.
TEST(CollatingSource, NoCopiesOfADocumentCutShort) {
  test::TempDir dir;
  const Tmp tmp(dir.path());
  test::MemoryPageSource document({kA, kB});
  CollatingSource copies(document, 2, [] { return false; });
  EXPECT_EQ(takeAll(copies).pages, (std::vector<Bytes>{kA, kB}));

  class Malformed final : public PageSource {
   public:
    NextPage nextPage() override { return given_++ ? NextPage::kMalformed : NextPage::kPage; }
    FillResult fill(uint8_t* b, std::size_t n) override {
      std::fill(b, b + n, uint8_t{7});
      return {Fill::kShort, n / 2};
    }

   private:
    int given_ = 0;
  } malformed;
  CollatingSource ofMalformed(malformed, 2);
  const Given g = takeAll(ofMalformed);
  EXPECT_EQ(g.last, NextPage::kMalformed);
  EXPECT_EQ(g.pages.size(), 1u);
}

}  // namespace
}  // namespace qv
