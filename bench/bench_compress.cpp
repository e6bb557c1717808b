// Throughput of the row coders on typical 2880-byte plane rows: mostly
// white, text-like and a halftoned photo. Bytes processed are row bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "compress/level_coder.h"
#include "compress/repeat_coder.h"
#include "compress/unit_coder.h"

namespace {

constexpr uint32_t kRowBytes = 2880;
constexpr int kRows = 64;  // cycled, so that one row's branches are not learnt

enum Kind { kWhite, kText, kPhoto };

// A smooth field in 0..1: a few long waves and a slow drift, like an image.
double field(double x, double y) {
  return 0.5 + 0.22 * std::sin(x / 410.0 + 0.7 * std::sin(y / 300.0)) +
         0.16 * std::sin((x + 2.1 * y) / 157.0) + 0.1 * std::cos((x - y) / 61.0);
}

// Clustered-dot threshold in 0..1 for an 8-pixel cell at 45 degrees: the
// dot grows from the cell's centre.
double clusterThreshold(int x, int y) {
  const double u = ((x + y) % 16 + 16) % 16 - 7.5;
  const double v = ((x - y) % 16 + 16) % 16 - 7.5;
  return std::sqrt(u * u + v * v) / 10.61;
}

// Pixel levels 0..maxLevel of one row of width pixels.
std::vector<int> pixelRow(Kind kind, int width, int y, int maxLevel, std::mt19937& rng) {
  std::vector<int> px(width, 0);
  switch (kind) {
    case kWhite: {
      // A short mark or two: a page number, a rule.
      const int marks = std::uniform_int_distribution<int>(0, 2)(rng);
      for (int m = 0; m < marks; ++m) {
        const int at = std::uniform_int_distribution<int>(0, width - 200)(rng);
        const int len = std::uniform_int_distribution<int>(3, 120)(rng);
        for (int i = 0; i < len; ++i) px[at + i] = maxLevel;
      }
      break;
    }
    case kText: {
      // Lines of words: glyph cells of 24-36 pixels with 1-3 strokes each,
      // spaces between words, margins left and right.
      int x = width / 12;
      while (x < width - width / 12) {
        const int letters = std::uniform_int_distribution<int>(2, 9)(rng);
        for (int l = 0; l < letters && x < width - width / 12; ++l) {
          const int cell = std::uniform_int_distribution<int>(24, 36)(rng);
          const int strokes = std::uniform_int_distribution<int>(1, 3)(rng);
          for (int s = 0; s < strokes; ++s) {
            const int at = x + std::uniform_int_distribution<int>(0, cell - 8)(rng);
            const int w = std::uniform_int_distribution<int>(3, 7)(rng);
            for (int i = at; i < at + w && i < width; ++i) px[i] = maxLevel;
          }
          x += cell;
        }
        x += std::uniform_int_distribution<int>(30, 45)(rng);
      }
      break;
    }
    case kPhoto:
      for (int x = 0; x < width; ++x) {
        const double tone = field(x, y) * maxLevel + clusterThreshold(x, y);
        px[x] = std::clamp(static_cast<int>(tone), 0, maxLevel);
      }
      break;
  }
  return px;
}

// Plane rows of 1 bit per pixel (normal resolution) or 4 bits (fine).
std::vector<std::vector<uint8_t>> planeRows(Kind kind, int bitsPerPixel) {
  std::mt19937 rng(1234 + kind);
  const int width = static_cast<int>(kRowBytes) * 8 / bitsPerPixel;
  std::vector<std::vector<uint8_t>> rows;
  for (int r = 0; r < kRows; ++r) {
    const std::vector<int> px = pixelRow(kind, width, 3 * r, (1 << bitsPerPixel) - 1, rng);
    std::vector<uint8_t> row(kRowBytes, 0);
    for (int x = 0; x < width; ++x) {
      const int bit = x * bitsPerPixel;
      row[bit / 8] |= static_cast<uint8_t>(px[x] << (8 - bitsPerPixel - bit % 8));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void runCoder(benchmark::State& state, qv::RowCoder coder, Kind kind, int bitsPerPixel) {
  const auto rows = planeRows(kind, bitsPerPixel);
  std::vector<uint8_t> out(8192);
  uint8_t checksum = 0;
  uint64_t coded = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    coded += coder(rows[i].data(), out.data(), kRowBytes, &checksum);
    benchmark::DoNotOptimize(out.data());
    i = (i + 1) % rows.size();
  }
  benchmark::DoNotOptimize(checksum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRowBytes);
  state.counters["ratio"] =
      benchmark::Counter(static_cast<double>(coded) / (state.iterations() * double{kRowBytes}));
}

void BM_UnitCoder(benchmark::State& state) {
  static constexpr qv::RowCoder coders[] = {qv::encodeCyanRow, qv::encodeMagentaRow,
                                            qv::encodeYellowRow, qv::encodeBlackRow};
  runCoder(state, coders[state.range(1)], static_cast<Kind>(state.range(0)), 1);
}

void BM_LevelCoder(benchmark::State& state) {
  runCoder(state, qv::encodeLevelRow, static_cast<Kind>(state.range(0)), 4);
}

// The repeat coder alone, over the level codes of the same rows.
void BM_RepeatCoder(benchmark::State& state) {
  const auto rows = planeRows(static_cast<Kind>(state.range(0)), 4);
  std::vector<std::vector<uint8_t>> codes;
  for (const auto& row : rows) {
    std::vector<uint8_t> c(kRowBytes);
    c.resize(qv::encodeLevels(row.data(), kRowBytes, c.data()));
    codes.push_back(std::move(c));
  }
  std::vector<uint8_t> out(8192);
  uint8_t checksum = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& c = codes[i];
    benchmark::DoNotOptimize(
        qv::packRepeats(c.data(), static_cast<uint32_t>(c.size()), out.data(), &checksum));
    i = (i + 1) % codes.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRowBytes);
}

void kindArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kind"});
  for (int k : {kWhite, kText, kPhoto}) b->Arg(k);
}

void planeArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kind", "plane"});  // kind: 0 white, 1 text, 2 photo; plane: 0 C, 1 M, 2 Y, 3 K
  for (int k : {kWhite, kText, kPhoto}) {
    for (int p = 0; p < 4; ++p) b->Args({k, p});
  }
}

BENCHMARK(BM_UnitCoder)->Apply(planeArgs);
BENCHMARK(BM_LevelCoder)->Apply(kindArgs);
BENCHMARK(BM_RepeatCoder)->Apply(kindArgs);

}  // namespace

BENCHMARK_MAIN();
