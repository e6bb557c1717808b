// Jobs ended by a cancel, as the filters end them: the stream breaks off at a
// whole element inside the session, then the zero bytes and the trailer. Such
// a job is told from a valid one and from a damaged one, and its ending is
// checked byte for byte.
#include <gtest/gtest.h>

#include "inspect/job_builder.h"
#include "inspect/job_reader.h"
#include "output/image_format.h"
#include "output/vocabulary.h"

namespace qv {
namespace {

using test::Bytes;
using test::JobBuilder;

const Bytes kRow(8, 0xF0);

// The cancel's ending: the zero bytes, CloseDataSource, EndSession, two UELs.
JobBuilder& cancel(JobBuilder& b) {
  b.raw(Bytes(image::kTerminationPadBytes, 0));
  return b.trailer();
}

struct Cut {
  const char* name;
  void (*build)(JobBuilder&);  // the job up to the cut
  bool inPage;
  std::size_t pagesEnded;
};

class CancelledJob : public testing::TestWithParam<Cut> {};

TEST_P(CancelledJob, IsToldApartWithWhereItWasCut) {
  JobBuilder b;
  b.header();
  GetParam().build(b);
  const std::size_t cut = b.bytes().size();
  const Bytes job = cancel(b).bytes();
  std::size_t seen = 0;
  InspectOptions options;
  options.onPage = [&](const PageInfo&) { ++seen; };
  JobInfo info;
  InspectError error;
  EXPECT_FALSE(inspectJob(job, info, error, options));
  EXPECT_TRUE(info.cancelled) << error.offset << ": " << error.what;
  EXPECT_EQ(info.cancelledAt, cut);
  EXPECT_EQ(info.cancelledInPage, GetParam().inPage);
  EXPECT_EQ(info.pagesEnded, GetParam().pagesEnded);
  EXPECT_EQ(seen, GetParam().pagesEnded);  // the whole pages, each once
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, CancelledJob,
    testing::Values(Cut{"beforeTheFirstPage", [](JobBuilder&) {}, false, 0},
                    Cut{"betweenPages",
                        [](JobBuilder& b) {
                          b.beginPage().beginImage(64, 4).rows(kPlaneK, 0, {kRow}).endPage();
                        },
                        false, 1},
                    Cut{"afterBeginPage", [](JobBuilder& b) { b.beginPage(); }, true, 0},
                    Cut{"afterABlock",
                        [](JobBuilder& b) {
                          b.beginPage().beginImage(64, 4).rows(kPlaneK, 0, {kRow}).endPage();
                          b.beginPage().beginImage(64, 4).rows(kPlaneK, 0, {kRow});
                        },
                        true, 1}),
    [](const testing::TestParamInfo<Cut>& i) { return std::string(i.param.name); });

// Anything but the exact ending after a whole element is a damaged job.
TEST(CancelledJob, NearMissesAreDamaged) {
  const auto build = [](JobBuilder& b) {
    b.header().beginPage().beginImage(64, 4).rows(kPlaneK, 0, {kRow});
  };
  JobBuilder whole;
  build(whole);
  const Bytes cancelled = cancel(whole).bytes();
  const std::size_t pad = cancelled.size() - image::kTerminationPadBytes - 2 - 2 * pcl::kUelLength;
  const auto damaged = [](const Bytes& job, const char* what) {
    JobInfo info;
    InspectError error;
    EXPECT_FALSE(inspectJob(job, info, error)) << what;
    EXPECT_FALSE(info.cancelled) << what;
  };
  for (const std::size_t at : {pad, pad + 100, pad + image::kTerminationPadBytes - 1,
                               pad + image::kTerminationPadBytes, cancelled.size() - 1}) {
    Bytes spoiled = cancelled;
    spoiled[at] ^= 0x01;
    damaged(spoiled, "a byte of the ending changed");
  }
  Bytes shorter = cancelled;
  shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(pad));
  damaged(shorter, "one zero byte short");
  Bytes longer = cancelled;
  longer.insert(longer.begin() + static_cast<std::ptrdiff_t>(pad), 0);
  damaged(longer, "one zero byte more");
  Bytes after = cancelled;
  after.push_back(0);
  damaged(after, "a byte after the trailer");
  // Cut inside a block: the zero bytes stand where its data was to be.
  JobBuilder mid;
  build(mid);
  Bytes job = mid.bytes();
  job.resize(job.size() - 10);
  const Bytes ending = cancel(JobBuilder().header()).bytes();
  job.insert(job.end(), ending.end() - static_cast<std::ptrdiff_t>(cancelled.size() - pad),
             ending.end());
  damaged(job, "cut inside a block");
}

}  // namespace
}  // namespace qv
