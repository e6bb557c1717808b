// Writes the built-in level patterns of the four dither modes, one file per mode and
// plane in the threshold cache-file layout, under the cache file's own name:
//   qv-gen-dither-patterns OUTDIR
//
// Design of the screens
// ---------------------
// Every plane is a clustered-dot screen: dots sit on a square lattice with basis
// (a1, a2) and (-a2, a1), and each dot grows from its centre outwards following the
// Euclidean spot function (a round dot up to half coverage, then a round white hole
// that shrinks), so toner lands in compact clusters that a laser prints stably.
// The lattice of each colourant has its own angle or period, so that the four
// screens do not beat into visible moire:
//   K  (3, 3)  45 deg,     period 4.24 px (141 lpi), 18 px per dot
//   C  (6, 2)  18.4 deg,   period 6.32 px (95 lpi),  40 px per dot
//   M  (2, 6)  71.6 deg,   period 6.32 px (95 lpi),  40 px per dot
//   Y  (4, 0)  0 deg,      period 4 px (150 lpi) at 1 bit; (6, 0) period 6 px at 4 bits
// Every lattice is periodic on its pattern (the pattern is a supercell holding a
// whole number of dots), so the screen continues seamlessly across pattern edges.
// The K screen of the normal resolution repeats every 6 pixels in x and y
// ((3, 3) + (3, -3) = (6, 0)) inside its 24 x 24 supercell of 32 dots.
//
// Growth order. Within a dot the pixels are ranked by the spot function; all dots
// of the supercell are congruent, so rank r means the same place in every dot.
// The dots grow in turns: rank r is added to every dot before rank r + 1, and
// within a turn the dots follow a dispersed order (farthest point first on the
// torus), so a partly finished turn spreads evenly instead of darkening one corner.
//
// 1 bit per pixel (normal resolution): the turn order makes a threshold matrix;
// level L shows the first round(L * N / 255) positions of it, N being the dot count
// of level 255 (every position in mode 0, the toner-save coverage in mode 2). The
// levels are therefore nested and the dot count is the straight line rounded.
//
// 4 bits per pixel (fine resolution): a pixel's exposure rises 0, 2, 4, ..., 14, 15.
// A turn raises one pixel of every dot by one step, and a dot's next pixel starts
// only when the current one is at 15, so a dot is 15 inside with one growing edge
// pixel holding an even partial value, and no pixel ever loses exposure. Level L
// takes the number of steps whose exposure sum comes closest to
// round(L * S / 255), S being the sum of level 255 (all 15 in mode 1, the
// toner-save sum in mode 3); every figure here is even and every supercell holds an
// even number of dots, so the sum of level 255 is met exactly.
//
// Everything is integer arithmetic, so the files are the same on every host.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

struct PlaneDesign {
  const char* name;  // cache file name
  int width;         // pattern width in pixels
  int height;        // pattern height in pixels
  int a1, a2;        // dot lattice basis (a1, a2), (-a2, a1)
  int full;          // dots (1 bit) or exposure sum (4 bits) of level 255
};

struct ModeDesign {
  bool fine;
  std::array<PlaneDesign, 4> planes;  // K, C, M, Y
};

// Level-255 figures: every dot in mode 0, all 15 in mode 1; the toner-save modes
// print the fixed reduced coverage.
const std::array<ModeDesign, 4> kModes = {{
    {false,
     {{{"0600-k_cache09.bin", 24, 24, 3, 3, 576},
       {"0600-c_cache09.bin", 40, 40, 6, 2, 1600},
       {"0600-m_cache09.bin", 40, 40, 2, 6, 1600},
       {"0600-y_cache09.bin", 32, 32, 4, 0, 1024}}}},
    {true,
     {{{"fine-k_cache09.bin", 12, 12, 3, 3, 2160},
       {"fine-c_cache09.bin", 20, 20, 6, 2, 6000},
       {"fine-m_cache09.bin", 20, 20, 2, 6, 6000},
       {"fine-y_cache09.bin", 6, 12, 6, 0, 1080}}}},
    {false,
     {{{"0600-k-TS_cache09.bin", 24, 24, 3, 3, 360},
       {"0600-c-TS_cache09.bin", 40, 40, 6, 2, 795},
       {"0600-m-TS_cache09.bin", 40, 40, 2, 6, 870},
       {"0600-y-TS_cache09.bin", 32, 32, 4, 0, 648}}}},
    {true,
     {{{"fine-k-TS_cache09.bin", 12, 12, 3, 3, 1256},
       {"fine-c-TS_cache09.bin", 20, 20, 6, 2, 3320},
       {"fine-m-TS_cache09.bin", 20, 20, 2, 6, 3400},
       {"fine-y-TS_cache09.bin", 6, 12, 6, 0, 552}}}},
}};

// The exposure a pixel reaches after each of its eight steps.
constexpr std::array<int, 8> kExposure = {2, 4, 6, 8, 10, 12, 14, 15};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "qv-gen-dither-patterns: %s\n", what.c_str());
  std::exit(1);
}

int floorDiv(int a, int b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Where each pixel of a plane's pattern stands in the screen.
struct ScreenLayout {
  int cells = 0;
  std::vector<int> cellOf;    // per pixel: dot index
  std::vector<int> rankOf;    // per pixel: growth rank inside its dot
  std::vector<int> turnSlot;  // per dot: its place within every turn
  int dotPixels = 0;
};

ScreenLayout layOut(const PlaneDesign& p) {
  const int w = p.width, h = p.height, a1 = p.a1, a2 = p.a2;
  const int d = a1 * a1 + a2 * a2;  // pixels per dot
  // The lattice must contain (w, 0) and (0, h) for the screen to tile the pattern.
  if ((w * a1) % d || (w * a2) % d || (h * a1) % d || (h * a2) % d) fail("lattice does not tile");
  const int q = 2 * d;  // cell coordinates are kept in units of 1 / q of a half cell

  ScreenLayout s;
  s.dotPixels = d;
  const int n = w * h;
  s.cellOf.assign(n, -1);
  s.rankOf.assign(n, -1);
  std::map<std::pair<int, int>, int> cellIds;  // dot centre (doubled, wrapped) -> id
  std::vector<std::pair<int, int>> centres;
  std::vector<long long> spot(n);
  std::vector<std::pair<int, int>> local(n);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Doubled pixel centre, projected on the two lattice directions.
      const int px = 2 * x + 1, py = 2 * y + 1;
      const int u = px * a1 + py * a2;
      const int v = -px * a2 + py * a1;
      const int i = floorDiv(u, q), j = floorDiv(v, q);
      const int cx = 2 * (u - q * i) - q;  // -q .. q-1, 0 at the dot centre
      const int cy = 2 * (v - q * j) - q;
      int ox = (2 * i + 1) * a1 - (2 * j + 1) * a2;
      int oy = (2 * i + 1) * a2 + (2 * j + 1) * a1;
      ox = ((ox % (2 * w)) + 2 * w) % (2 * w);
      oy = ((oy % (2 * h)) + 2 * h) % (2 * h);
      auto [it, added] = cellIds.try_emplace({ox, oy}, static_cast<int>(centres.size()));
      if (added) centres.push_back({ox, oy});
      const int idx = y * w + x;
      s.cellOf[idx] = it->second;
      // Euclidean spot function scaled by q * q: larger values print first.
      const long long ax = std::abs(cx), ay = std::abs(cy), qq = q;
      spot[idx] = ax + ay <= qq ? qq * qq - (ax * ax + ay * ay)
                                : (ax - qq) * (ax - qq) + (ay - qq) * (ay - qq) - qq * qq;
      local[idx] = {cx, cy};
    }
  }
  s.cells = static_cast<int>(centres.size());
  if (s.cells * d != n) fail("dots do not fill the pattern");

  // Rank inside the dot; ties go by the pixel's place relative to the dot centre,
  // the same in every dot.
  std::vector<std::vector<int>> members(s.cells);
  for (int idx = 0; idx < n; ++idx) members[s.cellOf[idx]].push_back(idx);
  for (auto& m : members) {
    if (static_cast<int>(m.size()) != d) fail("dots of unequal size");
    std::sort(m.begin(), m.end(), [&](int l, int r) {
      if (spot[l] != spot[r]) return spot[l] > spot[r];
      return local[l] < local[r];
    });
    for (int r = 0; r < d; ++r) s.rankOf[m[r]] = r;
  }

  // Dispersed turn order: start at the dot nearest the origin, then always the dot
  // farthest (on the torus) from those already placed.
  auto dist2 = [&](int l, int r) {
    int dx = std::abs(centres[l].first - centres[r].first);
    int dy = std::abs(centres[l].second - centres[r].second);
    dx = std::min(dx, 2 * w - dx);
    dy = std::min(dy, 2 * h - dy);
    return dx * dx + dy * dy;
  };
  std::vector<int> order;
  std::vector<int> nearest(s.cells, 1 << 30);
  std::vector<bool> placed(s.cells, false);
  int first = 0;
  for (int c = 1; c < s.cells; ++c) {
    const auto key = [&](int k) { return centres[k].first + centres[k].second; };
    if (key(c) < key(first) || (key(c) == key(first) && centres[c] < centres[first])) first = c;
  }
  int next = first;
  for (int step = 0; step < s.cells; ++step) {
    placed[next] = true;
    order.push_back(next);
    int best = -1;
    for (int c = 0; c < s.cells; ++c) {
      if (placed[c]) continue;
      nearest[c] = std::min(nearest[c], dist2(c, next));
      if (best < 0 || nearest[c] > nearest[best] ||
          (nearest[c] == nearest[best] && centres[c] < centres[best]))
        best = c;
    }
    next = best;
  }
  s.turnSlot.assign(s.cells, 0);
  for (int k = 0; k < s.cells; ++k) s.turnSlot[order[k]] = k;
  return s;
}

// 256 levels of 1-bit patterns, packed most significant bit first.
std::vector<uint8_t> bitPatterns(const PlaneDesign& p, const ScreenLayout& s) {
  const int n = p.width * p.height;
  const int bytes = (n + 7) / 8;
  std::vector<uint8_t> out(static_cast<size_t>(256) * bytes, 0);
  for (int level = 0; level < 256; ++level) {
    const int count = (level * p.full + 127) / 255;
    uint8_t* pattern = out.data() + static_cast<size_t>(level) * bytes;
    for (int idx = 0; idx < n; ++idx) {
      const int threshold = s.rankOf[idx] * s.cells + s.turnSlot[s.cellOf[idx]];
      if (threshold < count) pattern[idx >> 3] |= static_cast<uint8_t>(0x80 >> (idx & 7));
    }
  }
  return out;
}

// 256 levels of 4-bit patterns, one byte per pixel.
std::vector<uint8_t> levelPatterns(const PlaneDesign& p, const ScreenLayout& s) {
  const int n = p.width * p.height;
  const int steps = s.dotPixels * 8 * s.cells;
  // Exposure sum after each number of steps.
  std::vector<int> sum(steps + 1, 0);
  for (int k = 0; k < steps; ++k) {
    const int stage = (k / s.cells) % 8;
    sum[k + 1] = sum[k] + kExposure[stage] - (stage ? kExposure[stage - 1] : 0);
  }
  std::vector<uint8_t> out(static_cast<size_t>(256) * n, 0);
  int k = 0;
  for (int level = 0; level < 256; ++level) {
    const int target = (level * p.full + 127) / 255;
    while (k < steps && std::abs(sum[k + 1] - target) < std::abs(sum[k] - target)) ++k;
    if (level == 255 && sum[k] != p.full)
      fail(std::string("level 255 misses its sum in ") + p.name);
    uint8_t* pattern = out.data() + static_cast<size_t>(level) * n;
    for (int idx = 0; idx < n; ++idx) {
      // Steps of this pixel: (rank * 8 + stage) * cells + slot, for stages 0..7.
      const int base = s.rankOf[idx] * 8 * s.cells + s.turnSlot[s.cellOf[idx]];
      int done = 0;
      while (done < 8 && base + done * s.cells < k) ++done;
      pattern[idx] = static_cast<uint8_t>(done ? kExposure[done - 1] : 0);
    }
  }
  return out;
}

void writeFile(const std::string& dir, const PlaneDesign& p, bool fine,
               const std::vector<uint8_t>& patterns) {
  const int widthBits = fine ? p.width * 8 : p.width;
  std::vector<uint8_t> bytes = {'Q',
                                'V',
                                'C',
                                'D',
                                static_cast<uint8_t>(fine ? '1' : '0'),
                                0,
                                static_cast<uint8_t>(widthBits & 0xFF),
                                static_cast<uint8_t>(widthBits >> 8),
                                static_cast<uint8_t>(p.height & 0xFF),
                                static_cast<uint8_t>(p.height >> 8)};
  bytes.insert(bytes.end(), patterns.begin(), patterns.end());
  const std::string path = dir + "/" + p.name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qv-gen-dither-patterns OUTDIR\n");
    return 2;
  }
  for (const ModeDesign& mode : kModes) {
    for (const PlaneDesign& plane : mode.planes) {
      const ScreenLayout layout = layOut(plane);
      writeFile(argv[1], plane, mode.fine,
                mode.fine ? levelPatterns(plane, layout) : bitPatterns(plane, layout));
    }
  }
  return 0;
}
