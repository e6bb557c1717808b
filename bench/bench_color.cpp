// convertRow on rows of an A4 page at 600 dpi (4760 pixels): a photo row where
// every pixel differs, a row of a smooth photo-like picture, a flat row, a
// text-like row and a white row.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "color/color_table.h"
#include "color/convert_row.h"

namespace {

constexpr int kPixels = 4760;

std::vector<uint8_t> photoRow() {
  std::vector<uint8_t> p;
  for (int i = 0; i < kPixels; ++i) {
    // Red changes at every pixel and blue every 19, so no two pixels are equal.
    p.push_back(static_cast<uint8_t>(i & 255));
    p.push_back(static_cast<uint8_t>((i * 5 + 17 + (i * 7919 >> 3 & 7)) & 255));
    p.push_back(static_cast<uint8_t>(255 - i / 19));
  }
  return p;
}

// A row of a smooth picture made of a few sine waves, as a scanned photo gives:
// about one pixel in five repeats its neighbour, and which channel changes varies.
std::vector<uint8_t> smoothRow(int y = 3000) {
  auto field = [y](double x, double phase) {
    return 0.5 + 0.22 * std::sin(x * 0.0041 + phase) * std::cos(y * 0.0033 - phase) +
           0.15 * std::sin((x + y) * 0.0097 + 2 * phase) +
           0.1 * std::cos(x * 0.021 - y * 0.017 + phase);
  };
  auto level = [](double v) { return static_cast<uint8_t>(std::clamp(255 * v, 0.0, 255.0)); };
  std::vector<uint8_t> p;
  for (int i = 0; i < kPixels; ++i) {
    p.push_back(level(field(i, 0.3)));
    p.push_back(level(field(i, 1.9)));
    p.push_back(level(field(i, 4.1)));
  }
  return p;
}

std::vector<uint8_t> flatRow() {
  std::vector<uint8_t> p;
  for (int i = 0; i < kPixels; ++i) p.insert(p.end(), {180, 120, 60});
  return p;
}

// Black strokes of 2 to 6 pixels between white gaps of 8 to 40, with a grey
// anti-aliased pixel at either edge of every stroke.
std::vector<uint8_t> textRow() {
  std::vector<uint8_t> p;
  uint32_t seed = 12345;
  auto next = [&](int n) {
    seed = seed * 1103515245 + 12345;
    return static_cast<int>((seed >> 16) % static_cast<uint32_t>(n));
  };
  while (static_cast<int>(p.size()) < 3 * kPixels) {
    for (int i = 8 + next(33); i > 0; --i) p.insert(p.end(), {255, 255, 255});
    p.insert(p.end(), {128, 128, 128});
    for (int i = 2 + next(5); i > 0; --i) p.insert(p.end(), {0, 0, 0});
    p.insert(p.end(), {160, 160, 160});
  }
  p.resize(3 * kPixels);
  return p;
}

struct Job {
  std::vector<uint8_t> grid = std::vector<uint8_t>(qv::kColorGridBytes);
  qv::ColorParams cp;
  std::vector<uint8_t> c = std::vector<uint8_t>(kPixels), m = c, y = c, k = c;
  std::vector<uint16_t> runs = std::vector<uint16_t>(kPixels);
  int runCount = 0;

  explicit Job(int16_t saturation) {
    cp.isColor = 1;
    cp.matchingMode = 0;
    cp.pureBlack = 1;
    cp.saturation = saturation;
    cp.grid = grid.data();
    uint8_t loaded = 0;
    qv::loadColorTable(cp, loaded, 0, 0);
  }
};

void run(benchmark::State& state, const std::vector<uint8_t>& pixels, int16_t saturation) {
  Job job(saturation);
  for (auto _ : state) {
    const int r = qv::convertRow(job.cp, pixels.data(), kPixels, 3, job.c.data(), job.m.data(),
                                 job.y.data(), job.k.data(), job.runs.data(), &job.runCount);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  state.counters["runs"] = job.runCount;
  state.counters["time/px"] = benchmark::Counter(
      kPixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ConvertPhotoRow(benchmark::State& s) {
  run(s, photoRow(), 0);
}
void BM_ConvertPhotoRowSaturated(benchmark::State& s) {
  run(s, photoRow(), 20);
}
void BM_ConvertSmoothPhotoRow(benchmark::State& s) {
  run(s, smoothRow(), 0);
}
void BM_ConvertFlatRow(benchmark::State& s) {
  run(s, flatRow(), 0);
}
void BM_ConvertTextRow(benchmark::State& s) {
  run(s, textRow(), 0);
}
void BM_ConvertWhiteRow(benchmark::State& s) {
  run(s, std::vector<uint8_t>(3 * kPixels, 255), 0);
}

BENCHMARK(BM_ConvertPhotoRow);
BENCHMARK(BM_ConvertPhotoRowSaturated);
BENCHMARK(BM_ConvertSmoothPhotoRow);
BENCHMARK(BM_ConvertFlatRow);
BENCHMARK(BM_ConvertTextRow);
BENCHMARK(BM_ConvertWhiteRow);

}  // namespace

BENCHMARK_MAIN();
