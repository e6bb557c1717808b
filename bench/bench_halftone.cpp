// halftoneRow on rows of an A4 page width (4760 pixels) with the built-in level
// patterns: a photo-like row of short runs of varying values, and a text-like row
// of long white gaps between black strokes; the colour photo also as the job
// halftones it, through the per-pixel kernels of the prepared tables (threshold
// lines, exposure steps). Reports time per pixel.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "color/color_params.h"
#include "halftone/dither_tables.h"
#include "halftone/halftone_row.h"

namespace {

constexpr int kPixels = 4760;

struct Runs {
  std::vector<uint8_t> c, m, y, k;
  std::vector<uint16_t> runs;
  void add(int len, uint8_t vc, uint8_t vm, uint8_t vy, uint8_t vk) {
    c.push_back(vc);
    m.push_back(vm);
    y.push_back(vy);
    k.push_back(vk);
    runs.push_back(static_cast<uint16_t>(len));
  }
};

// Runs of 1 to 4 pixels whose values wander smoothly, as a scanned photo gives.
Runs photoRow(bool color) {
  std::mt19937 rng(42);
  Runs r;
  int left = kPixels;
  int tone[4] = {120, 90, 60, 40};
  while (left > 0) {
    const int len = std::min(left, static_cast<int>(rng() % 4) + 1);
    for (int& t : tone) t = std::clamp(t + static_cast<int>(rng() % 21) - 10, 0, 255);
    if (color) {
      r.add(len, static_cast<uint8_t>(tone[0]), static_cast<uint8_t>(tone[1]),
            static_cast<uint8_t>(tone[2]), static_cast<uint8_t>(tone[3]));
    } else {
      r.add(len, 0, 0, 0, static_cast<uint8_t>(tone[0]));
    }
    left -= len;
  }
  return r;
}

// A margin, then glyph strokes of 1 to 5 black pixels between white gaps of 2 to
// 30 pixels, then the other margin.
Runs textRow() {
  std::mt19937 rng(7);
  Runs r;
  r.add(300, 0, 0, 0, 0);
  int left = kPixels - 600;
  while (left > 0) {
    const int stroke = std::min(left, static_cast<int>(rng() % 5) + 1);
    r.add(stroke, 0, 0, 0, 255);
    left -= stroke;
    const int gap = std::min(left, static_cast<int>(rng() % 29) + 2);
    if (gap > 0) r.add(gap, 0, 0, 0, 0);
    left -= gap;
  }
  r.add(300, 0, 0, 0, 0);
  return r;
}

void runBench(benchmark::State& state, bool color, bool fine, bool photo, bool prepared = false) {
  qv::DitherTables tables;
  useBuiltInDither(tables, fine ? 1 : 0, color ? 1 : 0);
  if (prepared) qv::prepareThresholds(tables, kPixels);
  qv::ColorParams cp;
  cp.isColor = color;
  cp.fineMode = fine;
  const Runs row = photo ? photoRow(color) : textRow();
  std::vector<uint8_t> planes(4 * 2880, 0);
  uint8_t* outC = planes.data();
  uint8_t* outM = color ? outC + 2880 : outC;
  uint8_t* outY = color ? outC + 2 * 2880 : outC;
  uint8_t* outK = color ? outC + 3 * 2880 : outC;
  const qv::RunRow runs{row.c.data(), row.m.data(),    row.y.data(),
                        row.k.data(), row.runs.data(), static_cast<int>(row.runs.size())};
  const qv::PlaneRows out{outC, outM, outY, outK};
  int y = 0;
  for (auto _ : state) {
    const uint8_t ink = qv::halftoneRow(tables, cp, runs, 0, y++, kPixels, out);
    benchmark::DoNotOptimize(ink);
    benchmark::ClobberMemory();
  }
  state.counters["per_pixel"] = benchmark::Counter(
      kPixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["runs"] = static_cast<double>(row.runs.size());
}

void BM_ColorNormalPhoto(benchmark::State& s) {
  runBench(s, true, false, true);
}
void BM_ColorNormalText(benchmark::State& s) {
  runBench(s, true, false, false);
}
void BM_ColorFinePhoto(benchmark::State& s) {
  runBench(s, true, true, true);
}
void BM_ColorFineText(benchmark::State& s) {
  runBench(s, true, true, false);
}
void BM_ColorNormalPhotoPrepared(benchmark::State& s) {
  runBench(s, true, false, true, true);
}
void BM_ColorFinePhotoPrepared(benchmark::State& s) {
  runBench(s, true, true, true, true);
}
void BM_MonoNormalPhoto(benchmark::State& s) {
  runBench(s, false, false, true);
}
void BM_MonoNormalText(benchmark::State& s) {
  runBench(s, false, false, false);
}
void BM_MonoFinePhoto(benchmark::State& s) {
  runBench(s, false, true, true);
}
void BM_MonoFineText(benchmark::State& s) {
  runBench(s, false, true, false);
}

BENCHMARK(BM_ColorNormalPhoto);
BENCHMARK(BM_ColorNormalText);
BENCHMARK(BM_ColorFinePhoto);
BENCHMARK(BM_ColorFineText);
BENCHMARK(BM_ColorNormalPhotoPrepared);
BENCHMARK(BM_ColorFinePhotoPrepared);
BENCHMARK(BM_MonoNormalPhoto);
BENCHMARK(BM_MonoNormalText);
BENCHMARK(BM_MonoFinePhoto);
BENCHMARK(BM_MonoFineText);

}  // namespace

BENCHMARK_MAIN();
