#pragma once
// The job's rendering workers. Converting, halftoning and coding a row depends
// only on that row's pixels, its page row and tables that no longer change once
// the page's first band has begun, so bands of rows are rendered on worker
// threads, each into scratch of its own; the assembling thread then takes the
// coded rows in page-row order and builds the image blocks. The bytes of a job
// never depend on the number of workers.
#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "color/color_params.h"
#include "compress/row_coder.h"
#include "halftone/dither_tables.h"

namespace qv {

// What every row of a page is rendered with; fixed for the page.
struct RowRendering {
  const ColorParams* color = nullptr;
  const DitherTables* dither = nullptr;
  int32_t width = 0;           // pixels per row
  int32_t column = 0;          // page column of the row's first pixel
  uint32_t planeRowBytes = 0;  // E
  RowCoder coders[4] = {};     // by block order: C, M, Y, K
  uint8_t inkFlags[4] = {};    // the same order
  bool pixelByPixel = false;   // rows may be converted pixel by pixel (photos are)
};

// Rows a worker renders at a time.
inline constexpr uint32_t kUnitRows = 16;

// A band of rows and, once rendered, each row's ink flags and its coded plane
// rows with their lengths and byte sums.
struct RenderUnit {
  const uint8_t* first = nullptr;  // the band's first row to render, or null:
  int fd = -1;                     // the worker reads the rows from this file,
  int64_t at = 0;                  // one after the other from this offset on
  std::ptrdiff_t step = 0;         // bytes from one row to the next in render order
  uint32_t rows = 0;
  uint32_t pageRow = 0;  // page row of the first row
  bool endsSet = false;  // the last band of a set of rows from the row stream
  bool done = false;

  std::vector<uint8_t> ink;       // per row
  std::vector<uint16_t> lengths;  // per row and plane (block order)
  std::vector<uint8_t> sums;      // per row and plane
  std::vector<uint8_t> coded;     // per row and plane, slotBytes each

  const uint8_t* codedRow(uint32_t row, int plane, std::size_t slotBytes) const {
    return coded.data() + (std::size_t{row} * 4 + static_cast<std::size_t>(plane)) * slotBytes;
  }
};

// Processors that no runnable thread occupies at this instant: those online
// less the threads the system counts as running, the caller's included. A
// system that does not say counts as idle.
int idleProcessors();

class RenderPool {
 public:
  // At most `workers` threads (none: every band is rendered on the calling
  // thread), started one by one as work waits for them; `units` bands in flight
  // at once, bands of at most bandRows rows of rowPixels pixels whose plane rows
  // take planeRowBytes and code into at most slotBytes each. With onIdleCores,
  // a thread is started only while some processor is idle: on a busy server
  // every thread more is one more to share the same cores with, so a job
  // started among many renders on few threads, or on the calling one alone.
  RenderPool(int workers, int units, uint32_t bandRows, int32_t rowPixels, bool color,
             uint32_t planeRowBytes, std::size_t slotBytes, bool onIdleCores = false);
  RenderPool(const RenderPool&) = delete;
  RenderPool& operator=(const RenderPool&) = delete;
  ~RenderPool();

  int units() const { return static_cast<int>(units_.size()); }
  uint32_t unitRows() const { return unitRows_; }
  RenderUnit& unit(int i) { return *units_[static_cast<std::size_t>(i)]; }
  std::size_t slotBytes() const { return slotBytes_; }
  int workersStarted() const;

  // Renders the unit on a worker, or at once where there is none.
  void submit(RenderUnit& unit, const RowRendering& how);
  // Waits until the unit is rendered, rendering bands that wait for a
  // worker meanwhile.
  void wait(RenderUnit& unit);

 private:
  struct Scratch {
    std::vector<uint8_t> values;  // C, M, Y, K run values of a converted row
    std::vector<uint16_t> runs;
    std::vector<uint8_t> planeRows;  // four plane rows; the bytes past the halftoner's stay 0
    std::vector<uint8_t> pixels;     // a band's rows read from a file
  };
  struct Task {
    RenderUnit* unit;
    const RowRendering* how;
  };
  struct Worker {
    RenderPool* pool;
    Scratch scratch;
    pthread_t thread{};
  };

  Scratch makeScratch() const;
  bool startWorker();
  // Whether another thread may start now (onIdleCores).
  bool coreIdle();
  static void* runWorker(void* worker);
  void work(Scratch& scratch);
  void render(const Task& task, Scratch& scratch) const;
  const uint8_t* readRows(const RenderUnit& unit, Scratch& scratch) const;

  const int maxWorkers_;
  const bool onIdleCores_;
  int64_t busyUntil_ = 0;  // ms: no processor was idle at the last look
  static constexpr uint64_t kOwnBands = 3;
  uint64_t submitted_ = 0;
  const std::size_t slotBytes_;
  const uint32_t unitRows_;
  const bool color_;
  const uint32_t planeRowBytes_;
  const std::size_t rowPixels_;
  std::vector<std::unique_ptr<RenderUnit>> units_;
  Scratch own_;  // the calling thread's: it renders where there are no workers, or while it waits
  std::vector<std::unique_ptr<Worker>> workers_;
  mutable std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  const RenderUnit* awaited_ = nullptr;  // the band wait() waits for
  std::deque<Task> queue_;
  int idle_ = 0;
  bool stopping_ = false;
};

}  // namespace qv
