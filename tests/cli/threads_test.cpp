// The bytes of a job never depend on how many threads render it, nor on
// whether its pages come from a file (which the workers read by offset) or a
// pipe (read through the job's ring of buffers): the same jobs with 1, 2 and
// many threads, and through a pipe, byte for byte, in every mode the renderer
// has.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <random>
#include <thread>

#include "common/test_util.h"
#include "inspect/job_reader.h"
#include "job/command_line.h"

namespace qv {
namespace {

using test::Bytes;
using test::TempDir;

// A page of w x h pixels with what exercises the renderer: white margins and
// rows, colour gradients, noise, thin strokes, runs of equal rows (as an
// enlarged picture has) and a last row with ink.
Bytes page(int w, int h, unsigned seed) {
  Bytes p = test::toBytes("P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n");
  const std::size_t start = p.size();
  p.resize(start + std::size_t(w) * h * 3, 255);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = &p[start + std::size_t(y) * w * 3];
    if (y % 97 < 9) continue;  // white rows end every plane's blocks
    const int band = (y / 40) % 5;
    if (band == 4 && y % 40 != 0) {  // equal rows, as an enlarged picture gives
      std::copy(row - w * 3, row, row);
      continue;
    }
    for (int x = 0; x < w; ++x) {
      uint8_t* px = row + std::size_t(x) * 3;
      if (x < w / 10) continue;
      switch (band) {
        case 0:
          px[0] = static_cast<uint8_t>(x * 255 / w);
          px[1] = static_cast<uint8_t>(y * 255 / h);
          px[2] = 128;
          break;
        case 1:
          px[0] = px[1] = px[2] = static_cast<uint8_t>(rng() & 0xFF);
          break;
        case 2:
          if ((x / 3 + y / 5) % 7 == 0) px[0] = px[1] = px[2] = 0;
          break;
        default:
          px[0] = static_cast<uint8_t>(rng());
          px[1] = static_cast<uint8_t>(rng());
          px[2] = static_cast<uint8_t>(rng());
      }
    }
  }
  std::fill(p.end() - 30, p.end(), uint8_t{0});
  return p;
}

struct Job {
  int status = -1;
  std::string err;
  Bytes out;
};

// Writes the pages into a named pipe from a thread of its own; a reader that
// stops early ends the writing (EPIPE, with SIGPIPE blocked in the thread).
class PipeFeed {
 public:
  PipeFeed(const std::string& path, const Bytes& pages) : path_(path) {
    if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path);
    writer_ = std::thread([this, &pages] {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      const int fd = open(path_.c_str(), O_WRONLY);
      for (std::size_t at = 0; fd >= 0 && at < pages.size();) {
        const ssize_t n = write(fd, pages.data() + at, pages.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      if (fd >= 0) close(fd);
    });
  }
  PipeFeed(const PipeFeed&) = delete;
  PipeFeed& operator=(const PipeFeed&) = delete;
  ~PipeFeed() {
    // A job that never opened the pipe leaves the writer waiting for a reader.
    const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    writer_.join();
    if (fd >= 0) close(fd);
  }

 private:
  std::string path_;
  std::thread writer_;
};

enum class Input { kFile, kPipe };

Job run(const std::string& rc, const std::string& paperInfo, const Bytes& pages,
        const char* threads, Input input = Input::kFile) {
  TempDir dir, tmp;
  const std::string rcPath = dir.write("rc", rc);
  const std::string piPath = dir.write("pi", paperInfo);
  std::string inPath = dir.path() + "/in";
  std::unique_ptr<PipeFeed> feed;
  if (input == Input::kPipe) {
    feed = std::make_unique<PipeFeed>(inPath, pages);
  } else {
    inPath = dir.write("in", pages);
  }
  if (threads) {
    setenv("QVPDL_THREADS", threads, 1);
  } else {
    unsetenv("QVPDL_THREADS");  // the default: workers while processors are idle
  }
  setenv("TMPDIR", tmp.path().c_str(), 1);
  Job job;
  test::MemoryFile out;
  {
    JobContext context(out.get());
    const char* argv[] = {"ppmtoqvpdl", "-rc",          rcPath.c_str(),
                          "-pi",        piPath.c_str(), inPath.c_str()};
    testing::internal::CaptureStderr();
    job.status = runFilter(6, const_cast<char**>(argv), context);
    job.err = testing::internal::GetCapturedStderr();
  }
  feed.reset();
  unsetenv("QVPDL_THREADS");
  unsetenv("TMPDIR");
  job.out = out.bytes();
  return job;
}

struct ThreadCase {
  const char* name;
  const char* settings;
  int width, height, pages;
  bool whitePage;       // the second page is all white
  std::size_t cut = 0;  // bytes missing at the end of the last page
};

class ThreadsTest : public testing::TestWithParam<ThreadCase> {};

TEST_P(ThreadsTest, SameBytesWithAnyNumberOfThreads) {
  const ThreadCase& c = GetParam();
  const std::string rc = std::string("[qvc510]\n") + c.settings;
  const std::string pi =
      "w x y z\nA4: " + std::to_string(c.width) + " " + std::to_string(c.height) + "\n";
  Bytes pages;
  for (int i = 0; i < c.pages; ++i) {
    pages = test::concat({pages, c.whitePage && i == 1 ? test::ppmPage(c.width, c.height)
                                                       : page(c.width, c.height, 17u + i)});
  }
  pages.resize(pages.size() - c.cut);
  const Job one = run(rc, pi, pages, "1");
  ASSERT_EQ(one.status, 0) << one.err;
  JobInfo info;
  InspectError error;
  InspectOptions options;
  options.keepPlanes = false;
  ASSERT_TRUE(inspectJob(one.out, info, error, options)) << error.what;
  auto named = [](const char* threads) { return threads ? threads : "default"; };
  for (const char* threads : {"2", "3", "5", "16", static_cast<const char*>(nullptr)}) {
    const Job many = run(rc, pi, pages, threads);
    EXPECT_EQ(many.status, one.status) << named(threads);
    EXPECT_EQ(many.err, one.err) << named(threads);
    EXPECT_TRUE(many.out == one.out) << named(threads) << " threads: " << many.out.size()
                                     << " bytes, " << one.out.size() << " with one";
  }
  // Through a pipe: read on the job's thread (one thread) or ahead of the
  // workers on a thread of its own.
  for (const char* threads : {"1", "3", static_cast<const char*>(nullptr)}) {
    const Job piped = run(rc, pi, pages, threads, Input::kPipe);
    EXPECT_EQ(piped.status, one.status) << named(threads);
    EXPECT_EQ(piped.err, one.err) << named(threads);
    EXPECT_TRUE(piped.out == one.out)
        << named(threads) << " threads through a pipe: " << piped.out.size() << " bytes, "
        << one.out.size() << " from the file";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ThreadsTest,
    testing::Values(
        ThreadCase{"colourNormal", "QVResolution=Normal\n", 1200, 700, 2, false},
        ThreadCase{"colourFine", "QVResolution=Fine\n", 1200, 700, 2, false},
        ThreadCase{"monoNormal", "QVResolution=Normal\nQVMonoColor=Mono\n", 1200, 700, 2, false},
        ThreadCase{"monoFine", "QVResolution=Fine\nQVMonoColor=Mono\n", 1200, 700, 2, false},
        ThreadCase{"bottomUp", "QVResolution=Normal\nQVReverse=ON\n", 1000, 600, 2, false},
        ThreadCase{"duplexTurnsEveryOtherPage", "QVResolution=Fine\nDuplex=DuplexNoTumble\n", 1000,
                   600, 3, false},
        ThreadCase{"uncollatedCopies", "QVResolution=Normal\nCopies=3\n", 1000, 600, 2, false},
        ThreadCase{"blankSkip", "QVResolution=Normal\nQVSkipBlank=ON\nDuplex=DuplexNoTumble\n",
                   1000, 600, 3, true},
        ThreadCase{"blankSkipCopies", "QVResolution=Fine\nQVSkipBlank=ON\nCopies=2\n", 800, 500, 3,
                   true},
        ThreadCase{"widestNormal", "QVResolution=Normal\n", 23040, 120, 1, false},
        ThreadCase{"widestFine", "QVResolution=Fine\n", 5760, 120, 1, false},
        ThreadCase{"fewRows", "QVResolution=Normal\n", 300, 5, 2, false},
        // The file ends inside the last page: it is read as a stream and
        // completed with white.
        ThreadCase{"lastPageCutShort", "QVResolution=Normal\n", 1000, 600, 2, false, 700'007},
        ThreadCase{"collatedCopiesCutShort", "QVResolution=Fine\nCopies=2\nCollate=ON\n", 800, 500,
                   2, false, 1'000'001},
        ThreadCase{"uncollatedCopiesCutShort", "QVResolution=Normal\nCopies=2\n", 800, 500, 2,
                   false, 1'000'001}),
    [](const testing::TestParamInfo<ThreadCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace qv
