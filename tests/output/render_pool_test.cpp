// The workers a job's pool starts: by default only while some processor is
// idle, so that a job among many on a busy server renders on its own thread;
// a count the user fixed is started whatever the load.
#include "output/render_pool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace qv {
namespace {

// Submits bands of no rows, which any thread renders at once.
int workersAfterBands(bool onIdleCores) {
  RenderPool pool(4, 8, 16, 64, true, 8, 32, onIdleCores);
  const uint8_t pixels[3] = {};
  const RowRendering how;
  for (int i = 0; i < pool.units(); ++i) {
    RenderUnit& u = pool.unit(i);
    u.first = pixels;
    u.rows = 0;
    pool.submit(u, how);
  }
  for (int i = 0; i < pool.units(); ++i) pool.wait(pool.unit(i));
  return pool.workersStarted();
}

TEST(RenderPool, StartsNoWorkerWhileEveryProcessorIsBusy) {
  // As many spinning threads as there are processors: with this one, the
  // system counts more runnable threads than processors.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  ASSERT_GT(online, 0);
  std::atomic<bool> stop{false};
  std::vector<std::thread> spinners;
  for (long i = 0; i < online; ++i) {
    spinners.emplace_back([&stop] {
      while (!stop.load(std::memory_order_relaxed)) {
      }
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (idleProcessors() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_LE(idleProcessors(), 0);
  EXPECT_EQ(workersAfterBands(true), 0);
  EXPECT_GT(workersAfterBands(false), 0);
  stop = true;
  for (std::thread& t : spinners) t.join();
}

}  // namespace
}  // namespace qv
