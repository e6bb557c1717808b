#include "output/render_pool.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "color/convert_row.h"
#include "halftone/halftone_row.h"

namespace qv {

int idleProcessors() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  std::FILE* file = std::fopen("/proc/loadavg", "re");
  if (!file) return static_cast<int>(online > 0 ? online : 1);
  // "0.52 0.58 0.59 3/812 4711": the fourth field is running/total.
  double load[3];
  long running = 0, total = 0;
  const int fields =
      std::fscanf(file, "%lf %lf %lf %ld/%ld", &load[0], &load[1], &load[2], &running, &total);
  std::fclose(file);
  if (fields != 5 || online <= 0) return static_cast<int>(online > 0 ? online : 1);
  return static_cast<int>(online - running);
}

RenderPool::RenderPool(int workers, int units, uint32_t bandRows, int32_t rowPixels, bool color,
                       uint32_t planeRowBytes, std::size_t slotBytes, bool onIdleCores)
    : maxWorkers_(workers > 0 ? workers : 0),
      onIdleCores_(onIdleCores),
      slotBytes_(slotBytes),
      unitRows_(bandRows),
      color_(color),
      planeRowBytes_(planeRowBytes),
      rowPixels_(rowPixels > 0 ? static_cast<std::size_t>(rowPixels) : 0) {
  for (int i = 0; i < units; ++i) {
    auto u = std::make_unique<RenderUnit>();
    u->ink.resize(bandRows);
    u->lengths.resize(std::size_t{bandRows} * 4);
    u->sums.resize(std::size_t{bandRows} * 4);
    u->coded.resize(std::size_t{bandRows} * 4 * slotBytes);
    units_.push_back(std::move(u));
  }
  if (maxWorkers_ == 0) own_ = makeScratch();
}

RenderPool::~RenderPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (const auto& w : workers_) pthread_join(w->thread, nullptr);
}

RenderPool::Scratch RenderPool::makeScratch() const {
  Scratch s;
  s.values.assign((color_ ? 4 * rowPixels_ : rowPixels_) + 24, 0);
  s.runs.assign(rowPixels_ + 12, 0);
  s.planeRows.assign(std::size_t{4} * planeRowBytes_, 0);
  return s;
}

int RenderPool::workersStarted() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(workers_.size());
}

// A worker with a stack of 1 MiB (the deepest call takes some 100 KB) and every
// signal blocked, so that a spooler's SIGTERM reaches the job's own thread and
// interrupts its read.
bool RenderPool::startWorker() {
  std::unique_ptr<Worker> w;
  try {
    w = std::make_unique<Worker>(Worker{this, makeScratch()});
  } catch (const std::bad_alloc&) {
    return false;
  }
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, std::size_t{1} << 20);
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  const bool started = pthread_create(&w->thread, &attributes, runWorker, w.get()) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  pthread_attr_destroy(&attributes);
  if (!started) return false;
  std::lock_guard lock(mutex_);
  workers_.push_back(std::move(w));
  return true;
}

void* RenderPool::runWorker(void* worker) {
  auto* w = static_cast<Worker*>(worker);
  w->pool->work(w->scratch);
  return nullptr;
}

bool RenderPool::coreIdle() {
  if (!onIdleCores_) return true;
  // The job's first bands are its own: of jobs started together, the first
  // would otherwise find the processors idle that the others are about to
  // take.
  if (submitted_ <= kOwnBands) return false;
  // A look costs a few microseconds; a busy system is looked at again only
  // after a while.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  const int64_t ms = int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
  if (ms < busyUntil_) return false;
  if (idleProcessors() > 0) return true;
  busyUntil_ = ms + 10;
  return false;
}

void RenderPool::submit(RenderUnit& unit, const RowRendering& how) {
  unit.done = false;
  ++submitted_;
  if (maxWorkers_ == 0) {
    render({&unit, &how}, own_);
    unit.done = true;
    return;
  }
  bool another = false;
  int started = 0;
  {
    std::lock_guard lock(mutex_);
    // Bands that no idle worker can take start one more, up to the most:
    // light pages keep few threads, photos soon have them all.
    started = static_cast<int>(workers_.size());
    another = static_cast<int>(queue_.size()) + 1 > idle_ && started < maxWorkers_;
  }
  if (another && coreIdle() && startWorker()) ++started;
  if (started == 0) {
    // No thread could be had, or every processor is busy: the band is
    // rendered here, as with one thread.
    if (own_.values.empty()) own_ = makeScratch();
    render({&unit, &how}, own_);
    unit.done = true;
    return;
  }
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({&unit, &how});
  }
  queued_.notify_one();
}

void RenderPool::wait(RenderUnit& unit) {
  std::unique_lock lock(mutex_);
  // Bands no worker has taken yet are rendered here meanwhile: where few
  // workers could be started, the calling thread is one more.
  while (!unit.done && !queue_.empty()) {
    const Task task = queue_.front();
    queue_.pop_front();
    lock.unlock();
    if (own_.values.empty()) own_ = makeScratch();
    render(task, own_);
    lock.lock();
    task.unit->done = true;
  }
  // Only the band waited for wakes this thread: a wake-up for every other
  // band done would be a switch to this thread and back for nothing.
  awaited_ = &unit;
  finished_.wait(lock, [&] { return unit.done; });
  awaited_ = nullptr;
}

void RenderPool::work(Scratch& scratch) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!stopping_ && queue_.empty()) {
      ++idle_;
      queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      --idle_;
    }
    if (queue_.empty()) return;
    const Task task = queue_.front();
    queue_.pop_front();
    lock.unlock();
    render(task, scratch);
    lock.lock();
    task.unit->done = true;
    if (task.unit == awaited_) finished_.notify_all();
  }
}

// The unit's rows from its file into the scratch: the reading is spread over
// the workers as well, and the pixels arrive in the cache of the core that
// renders them. A file cut short meanwhile gives white for what is missing.
const uint8_t* RenderPool::readRows(const RenderUnit& u, Scratch& s) const {
  const std::size_t length = std::size_t{u.rows} * static_cast<std::size_t>(u.step);
  if (s.pixels.size() < length) s.pixels.resize(length);  // once a worker and job
  uint8_t* to = s.pixels.data();
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n = pread(u.fd, to + got, length - got, static_cast<off_t>(u.at) + got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  std::memset(to + got, 0xFF, length - got);
  return to;
}

namespace {

// Whether most neighbouring pixels of a row differ, in a sample of up to 128
// pairs spread along it: a photo's row, cut into nearly as many runs as it has
// pixels, which converts faster pixel by pixel. The sample costs a few
// hundred nanoseconds, where converting the row by runs to count them would
// cost tens of microseconds.
bool looksLikePhoto(const uint8_t* row, int pixels) {
  if (pixels < 2) return false;
  const int pairs = std::min(pixels - 1, 128);
  int differ = 0;
  for (int i = 0; i < pairs; ++i) {
    const std::size_t x = static_cast<std::size_t>(i) * static_cast<std::size_t>(pixels - 1) /
                          static_cast<std::size_t>(pairs);
    differ += std::memcmp(row + 3 * x, row + 3 * x + 3, 3) != 0;
  }
  return differ * 2 > pairs;
}

}  // namespace

void RenderPool::render(const Task& task, Scratch& s) const {
  RenderUnit& u = *task.unit;
  const RowRendering& how = *task.how;
  const int n = how.width;
  const std::size_t pixels = static_cast<std::size_t>(n);
  // Colour: the K, C, M and Y run values one after the other; monochrome: one
  // value array for all four names. Plane rows C, M, Y, K; monochrome has one.
  uint8_t* values = s.values.data();
  uint8_t* k = values;
  uint8_t* c = color_ ? values + pixels : values;
  uint8_t* m = color_ ? values + 2 * pixels : values;
  uint8_t* y = color_ ? values + 3 * pixels : values;
  uint8_t* rows = s.planeRows.data();
  const uint32_t e = planeRowBytes_;
  uint8_t* planeRow[4] = {rows, color_ ? rows + e : rows, color_ ? rows + 2 * e : rows,
                          color_ ? rows + 3 * e : rows};
  const PlaneRows planes{planeRow[0], planeRow[1], planeRow[2], planeRow[3]};

  int runCount = 0;
  int inked = 0;
  const uint8_t* first = u.first ? u.first : readRows(u, s);
  // A band whose first row looks like a photo's is converted pixel by pixel,
  // that row too.
  const bool pixelByPixel = how.pixelByPixel && looksLikePhoto(first, n);
  const uint8_t* previous = nullptr;
  for (uint32_t i = 0; i < u.rows; ++i) {
    const uint8_t* source = first + u.step * static_cast<std::ptrdiff_t>(i);
    // Enlarged pictures repeat most rows: a row equal to the one above converts
    // to the same runs.
    if (!previous || std::memcmp(source, previous, 3 * pixels) != 0) {
      inked = pixelByPixel
                  ? convertRowPixels(*how.color, source, n, c, m, y, k, s.runs.data(), &runCount)
                  : convertRow(*how.color, source, n, 3, c, m, y, k, s.runs.data(), &runCount);
    }
    previous = source;
    uint8_t ink = 0;
    if (inked) {
      ink = halftoneRow(*how.dither, *how.color, RunRow{c, m, y, k, s.runs.data(), runCount},
                        how.column, static_cast<int>(u.pageRow + i), n, planes);
    }
    u.ink[i] = ink;
    for (int p = 0; p < 4; ++p) {
      if (!(ink & how.inkFlags[p])) continue;
      const std::size_t at = std::size_t{i} * 4 + static_cast<std::size_t>(p);
      uint8_t sum = 0;
      const uint32_t length = how.coders[p](planeRow[p], u.coded.data() + at * slotBytes_, e, &sum);
      u.lengths[at] = static_cast<uint16_t>(length);
      u.sums[at] = sum;
    }
  }
}

}  // namespace qv
