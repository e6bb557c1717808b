// Standard error of the CUPS filter: every line reaches cupsd with a prefix it
// knows, whole, and the library's own styles become errors.
#include "cups/cups_messages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

namespace qv {
namespace {

TEST(CupsMessage, PrefixesKeptOthersBecomeErrors) {
  EXPECT_EQ(cupsMessage("INFO: Printing page 1"), "INFO: Printing page 1");
  EXPECT_EQ(cupsMessage("PAGE: 1 2"), "PAGE: 1 2");
  EXPECT_EQ(cupsMessage("ATTR: job-impressions-completed=2"), "ATTR: job-impressions-completed=2");
  EXPECT_EQ(cupsMessage("ERROR: No pages found!"), "ERROR: No pages found!");
  EXPECT_EQ(cupsMessage("Error: memory allocation failed !!"),
            "ERROR: memory allocation failed !!");
  EXPECT_EQ(cupsMessage("Error: A4 :out of setting range !!"),
            "ERROR: A4 :out of setting range !!");
  EXPECT_EQ(cupsMessage("molloc fasle"), "ERROR: molloc fasle");
  EXPECT_EQ(cupsMessage("INFOrmation"), "ERROR: INFOrmation");
}

// Lines written in pieces, several in one write and a last one without its
// line feed all come out whole, one a line.
TEST(CupsMessages, StandardErrorCarriesWholeRewrittenLines) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    const CupsMessages messages(fds[1]);
    std::fputs("Error: memory allo", stderr);
    std::fputs("cation failed !!\nINFO: one\nmolloc", stderr);
    std::fprintf(stderr, " fasle\n%s", "DEBUG: last");
  }
  close(fds[1]);
  char buffer[512] = {};
  std::string got;
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  close(fds[0]);
  EXPECT_EQ(got,
            "ERROR: memory allocation failed !!\nINFO: one\nERROR: molloc fasle\nDEBUG: last\n");
}

}  // namespace
}  // namespace qv
