#include "output/render_pool.h"

#include <cstring>
#include <system_error>

#include "color/convert_row.h"
#include "halftone/halftone_row.h"

namespace qv {

RenderPool::RenderPool(int workers, int units, uint32_t bandRows, int32_t rowPixels, bool color,
                       uint32_t planeRowBytes, std::size_t slotBytes)
    : slotBytes_(slotBytes), color_(color), planeRowBytes_(planeRowBytes) {
  const std::size_t n = rowPixels > 0 ? static_cast<std::size_t>(rowPixels) : 0;
  for (int i = 0; i < units; ++i) {
    auto u = std::make_unique<RenderUnit>();
    u->ink.resize(bandRows);
    u->lengths.resize(std::size_t{bandRows} * 4);
    u->sums.resize(std::size_t{bandRows} * 4);
    u->coded.resize(std::size_t{bandRows} * 4 * slotBytes);
    units_.push_back(std::move(u));
  }
  scratch_.resize(static_cast<std::size_t>(workers > 0 ? workers : 1));
  for (Scratch& s : scratch_) {
    s.values.assign((color ? 4 * n : n) + 24, 0);
    s.runs.assign(n + 12, 0);
    s.planeRows.assign(std::size_t{4} * planeRowBytes, 0);
  }
  for (int i = 0; i < workers; ++i) {
    try {
      threads_.emplace_back([this, i] { work(scratch_[static_cast<std::size_t>(i)]); });
    } catch (const std::system_error&) {
      break;  // fewer workers, or none: the bands are rendered all the same
    }
  }
}

RenderPool::~RenderPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void RenderPool::submit(RenderUnit& unit, const RowRendering& how) {
  unit.done = false;
  if (threads_.empty()) {
    render({&unit, &how}, scratch_[0]);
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
  if (threads_.empty()) return;
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] { return unit.done; });
}

void RenderPool::work(Scratch& scratch) {
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    const Task task = queue_.front();
    queue_.pop_front();
    lock.unlock();
    render(task, scratch);
    lock.lock();
    task.unit->done = true;
    finished_.notify_all();
  }
}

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
  const uint8_t* previous = nullptr;
  for (uint32_t i = 0; i < u.rows; ++i) {
    const uint8_t* source = u.first + u.step * static_cast<std::ptrdiff_t>(i);
    // Enlarged pictures repeat most rows: a row equal to the one above converts
    // to the same runs.
    if (!previous || std::memcmp(source, previous, 3 * pixels) != 0) {
      inked = convertRow(*how.color, source, n, 3, c, m, y, k, s.runs.data(), &runCount);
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
