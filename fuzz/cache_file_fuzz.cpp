// loadDitherCacheFile over an arbitrary file, then halftoneRow with what it
// loaded. A file the loader takes must have the layout it claims (ten header
// bytes, 256 patterns of ceil(width x height / 8) bytes, the file's bytes
// unchanged), and any patterns it takes must halftone a row: the packed rows
// are checked pixel by pixel against the pattern addressing (row y mod height,
// column phase from x, the white skip of runs of zeros) and the ink flags.
//
// Input: 10 control bytes, then the file.
//   0     bits 0-1 dither mode, 2-3 plane, 4 monochrome
//   1-2   page row y        3-4  page column x
//   5-6   pixels n - 1 (mod 4096)
//   7-8   seed of the runs  9    longest run - 1
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "color/color_params.h"
#include "fuzz_support.h"
#include "halftone/dither_tables.h"
#include "halftone/halftone_row.h"

namespace {

constexpr std::size_t kHeader = 10;

struct Runs {
  std::vector<uint16_t> lengths;
  std::vector<uint8_t> values[4];  // K, C, M, Y
};

// Runs that add up to n: white ones (every plane 0) of any length, and inked
// ones whose values come from a few levels or any level.
Runs makeRuns(uint32_t n, uint16_t seed, uint32_t longest) {
  Runs r;
  std::minstd_rand rng(seed + 1u);
  uint32_t left = n;
  while (left > 0) {
    const uint32_t len = std::min<uint32_t>(left, 1 + rng() % longest);
    left -= len;
    r.lengths.push_back(static_cast<uint16_t>(len));
    const uint32_t kind = rng() % 4;
    for (auto& v : r.values) {
      v.push_back(kind == 0 ? 0 : kind == 1 ? static_cast<uint8_t>(rng() % 3 * 127) : rng() % 256);
    }
  }
  return r;
}

// The pixel of a set at a pattern row and column phase: a bit at the normal
// resolution, a byte (the exposure) at the fine one.
unsigned patternPixel(const qv::DitherSet& set, bool fine, uint8_t level, uint32_t row,
                      uint32_t phase) {
  const uint8_t* p = set.levels[level];
  if (fine) return p[row * (set.width / 8u) + phase];
  const uint64_t bit = uint64_t{row} * set.width + phase;
  return p[bit / 8] >> (7 - bit % 8) & 1u;
}

void checkPlane(const qv::DitherSet& set, bool fine, const Runs& runs,
                const std::vector<uint8_t>& values, uint32_t x, uint32_t y, uint32_t n,
                const std::vector<uint8_t>& out, const std::vector<uint8_t>& before, bool ink,
                bool white(const Runs&, std::size_t, uint32_t), int plane) {
  const uint32_t length = fine ? set.width / 8u : set.width;
  const uint32_t row = y % set.height;
  uint32_t phase = x % length;
  uint32_t pixel = 0;
  bool anyInk = false;
  for (std::size_t r = 0; r < runs.lengths.size(); ++r) {
    const uint32_t len = runs.lengths[r];
    const bool skip = white(runs, r, len);
    for (uint32_t i = 0; i < len; ++i, ++pixel, phase = phase + 1 == length ? 0 : phase + 1) {
      const unsigned want = skip ? 0 : patternPixel(set, fine, values[r], row, phase);
      const unsigned got = fine ? out[pixel / 2] >> (pixel % 2 ? 0 : 4) & 15u
                                : out[pixel / 8] >> (7 - pixel % 8) & 1u;
      anyInk = anyInk || want != 0;
      QV_FUZZ_CHECK(got == want,
                    "plane %d, %s, %ux%u pattern, x %u y %u: pixel %u is %u, the pattern gives %u",
                    plane, fine ? "fine" : "normal", set.width, set.height, x, y, pixel, got, want);
    }
  }
  // Bits of the last byte beyond the row keep what they held; a fine row that
  // ends on a high nibble has a low nibble of 0.
  if (!fine && n % 8) {
    const uint8_t keep = 0xFF >> (n % 8);
    QV_FUZZ_CHECK((out.back() & keep) == (before.back() & keep),
                  "plane %d: bits past the row's end changed", plane);
  }
  if (fine && n % 2) QV_FUZZ_CHECK((out.back() & 15) == 0, "plane %d: nibble past the row", plane);
  QV_FUZZ_CHECK(ink == anyInk, "plane %d: ink flag %d, the pixels say %d", plane, ink, anyInk);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qv::fuzz::quietMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  qv::fuzz::Reader reader(data, size);
  const uint8_t control = reader.byte();
  const int mode = control & 3, plane = control >> 2 & 3;
  const bool color = (control & 0x10) == 0;
  const uint32_t y = reader.u16(), x = reader.u16();
  const uint32_t n = 1 + reader.u16() % 4096u;
  const uint16_t seed = reader.u16();
  const uint32_t longest = 1 + reader.byte();
  const std::span<const uint8_t> file = reader.rest();

  qv::fuzz::writeScratch(qv::cacheFileName(mode, plane), file);
  qv::DitherTables tables;
  if (qv::loadDitherCacheFile(tables, qv::fuzz::scratchDir() + "/", mode, plane) != 0) return 0;

  const qv::DitherSet& set = tables.planes[plane];
  QV_FUZZ_CHECK(file.size() > kHeader, "a file of %zu bytes was taken", file.size());
  QV_FUZZ_CHECK(std::memcmp(file.data(), "QVCD", 4) == 0 && (file[4] == '0' || file[4] == '1'),
                "a file without the cache header was taken");
  QV_FUZZ_CHECK(set.width == (file[6] | file[7] << 8) && set.height == (file[8] | file[9] << 8),
                "the set is %ux%u, the header says otherwise", set.width, set.height);
  const uint64_t bytes = (uint64_t{set.width} * set.height + 7) / 8;
  QV_FUZZ_CHECK(set.bytesPerLevel == bytes && file.size() == kHeader + 256 * bytes,
                "%ux%u patterns of %u bytes from a file of %zu bytes", set.width, set.height,
                set.bytesPerLevel, file.size());
  for (int k = 0; k < 256; ++k) {
    QV_FUZZ_CHECK(std::memcmp(set.levels[k], file.data() + kHeader + k * bytes, bytes) == 0,
                  "level %d differs from the file", k);
  }

  // The other planes halftone with the same set.
  for (int i = 0; i < 4; ++i) tables.planes[i] = set;
  tables.mode = static_cast<uint8_t>(mode);
  tables.isColor = color;
  const bool fine = (mode & 1) != 0;
  qv::ColorParams cp;
  cp.isColor = color;
  cp.fineMode = fine;

  const Runs runs = makeRuns(n, seed, longest);
  const qv::RunRow row{runs.values[1].data(), runs.values[2].data(),
                       runs.values[3].data(), runs.values[0].data(),
                       runs.lengths.data(),   static_cast<int>(runs.lengths.size())};
  const std::size_t rowBytes = fine ? (n + 1) / 2 : (n + 7) / 8;
  std::vector<uint8_t> before(rowBytes);
  std::minstd_rand fill(seed);
  for (uint8_t& b : before) b = static_cast<uint8_t>(fill());
  std::vector<uint8_t> out[4] = {before, before, before, before};  // K, C, M, Y
  const qv::PlaneRows planes{out[1].data(), out[2].data(), out[3].data(), out[0].data()};
  const uint8_t flags =
      qv::halftoneRow(tables, cp, row, static_cast<int>(x), static_cast<int>(y), n, planes);

  const int planeCount = color ? 4 : 1;
  QV_FUZZ_CHECK((flags >> planeCount) == 0, "ink flags %#x for %d planes", flags, planeCount);
  // Exposures are 0 to 15; a set with larger bytes is outside what a pixel can
  // hold, so only memory safety is asked of it.
  if (fine && std::any_of(file.begin() + kHeader, file.end(), [](uint8_t b) { return b > 15; })) {
    return 0;
  }
  auto white = fine ? +[](const Runs& r, std::size_t i, uint32_t len) {
    return len >= 2 && r.values[0][i] == 0 && r.values[1][i] == 0 && r.values[2][i] == 0 &&
           r.values[3][i] == 0;
  }
                    : +[](const Runs& r, std::size_t i, uint32_t len) {
                        return len > 8 && r.values[0][i] == 0 && r.values[1][i] == 0 &&
                               r.values[2][i] == 0 && r.values[3][i] == 0;
                      };
  auto whiteMono = fine ? +[](const Runs& r, std::size_t i,
                              uint32_t len) { return len >= 2 && r.values[0][i] == 0; }
                        : +[](const Runs& r, std::size_t i, uint32_t len) {
                            return len > 8 && r.values[0][i] == 0;
                          };
  for (int i = 0; i < planeCount; ++i) {
    checkPlane(set, fine, runs, runs.values[i], x, y, n, out[i], before, (flags >> i & 1) != 0,
               color ? white : whiteMono, i);
  }
  for (int i = planeCount; i < 4; ++i) {
    QV_FUZZ_CHECK(out[i] == before, "plane %d written in a monochrome job", i);
  }
  return 0;
}
