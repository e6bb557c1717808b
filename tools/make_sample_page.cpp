// make-sample-page: writes one test page as a binary PPM of the printable size of
// a paper, for the demo and the benchmarks.
//   make-sample-page PAPERINFO PAGESIZE [chart|text|photo|white] > page.ppm
// chart: primaries and secondaries, a grey wedge, gradients, fine lines,
//        text-like strokes and a photo-like area;
// text:  a mostly white page of text-like strokes;
// photo: a full-bleed photo-like picture.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Rgb {
  uint8_t r, g, b;
};

bool findPaper(const char* path, const std::string& name, int& width, int& height) {
  std::ifstream in(path);
  std::string word;
  for (int i = 0; i < 4 && in >> word; ++i) {
  }
  long w = 0, h = 0;
  while (in >> word >> w >> h) {
    if (word == name + ":" || word.rfind(name + ":", 0) == 0) {
      width = static_cast<int>(w);
      height = static_cast<int>(h);
      return true;
    }
  }
  return false;
}

uint8_t clamp8(double v) {
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : std::lround(v));
}

// A smooth deterministic field in 0..1 made of a few sine waves: photo-like tone
// changes without any random source.
double field(double x, double y, double phase) {
  return 0.5 + 0.22 * std::sin(x * 0.0041 + phase) * std::cos(y * 0.0033 - phase) +
         0.15 * std::sin((x + y) * 0.0097 + 2 * phase) +
         0.1 * std::cos(x * 0.021 - y * 0.017 + phase);
}

Rgb photo(int x, int y) {
  return {clamp8(255 * field(x, y, 0.3)), clamp8(255 * field(x, y, 1.9)),
          clamp8(255 * field(x, y, 4.1))};
}

// Text-like strokes: lines of "glyphs", each a few vertical and horizontal bars
// chosen by a hash of its position.
bool textInk(int x, int y, int left, int top, int right, int bottom) {
  if (x < left || x >= right || y < top || y >= bottom) return false;
  const int lineHeight = 100, glyphWidth = 56;
  const int ly = (y - top) % lineHeight, gx = (x - left) % glyphWidth;
  const int line = (y - top) / lineHeight, glyph = (x - left) / glyphWidth;
  if (ly >= 70 || gx >= 44) return false;
  uint32_t h = static_cast<uint32_t>(line * 7919 + glyph * 104729);
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  if ((h & 15) == 0) return false;  // a word gap
  const bool stem = (gx < 7) || ((h & 2) && gx >= 37) || ((h & 4) && gx >= 18 && gx < 25);
  const bool bar = (ly < 7 && (h & 8)) || (ly >= 63) || ((h & 16) && ly >= 32 && ly < 39);
  return stem || bar;
}

Rgb chart(int x, int y, int w, int h) {
  const int m = w / 20;  // margin
  const int band = std::max(1, (h - 2 * m) / 8);  // pages under 8 rows get what fits
  const int row = (y - m) / band;
  if (x < m || x >= w - m || y < m || row >= 8) return {255, 255, 255};
  const double u = static_cast<double>(x - m) / (w - 2 * m);
  switch (row) {
    case 0: {  // primaries and secondaries, then black and white
      static constexpr Rgb kPatches[] = {{255, 0, 0},   {0, 255, 0},    {0, 0, 255},
                                         {0, 255, 255}, {255, 0, 255},  {255, 255, 0},
                                         {0, 0, 0},     {255, 255, 255}};
      return kPatches[std::min(7, static_cast<int>(u * 8))];
    }
    case 1: {  // grey wedge of 16 steps
      const uint8_t g = static_cast<uint8_t>(255 - std::min(15, static_cast<int>(u * 16)) * 17);
      return {g, g, g};
    }
    case 2: {  // red, green and blue ramps
      const int third = ((y - m) % band) * 3 / band;
      const uint8_t v = clamp8(255 * u);
      return third == 0 ? Rgb{v, 0, 0} : third == 1 ? Rgb{0, v, 0} : Rgb{0, 0, v};
    }
    case 3: {  // hue ramp, lightening downwards
      const double t = static_cast<double>((y - m) % band) / band;
      const double hue = u * 6;
      const double f = hue - std::floor(hue);
      double r = 0, g = 0, b = 0;
      switch (static_cast<int>(hue) % 6) {
        case 0:
          r = 1, g = f;
          break;
        case 1:
          r = 1 - f, g = 1;
          break;
        case 2:
          g = 1, b = f;
          break;
        case 3:
          g = 1 - f, b = 1;
          break;
        case 4:
          r = f, b = 1;
          break;
        default:
          r = 1, b = 1 - f;
          break;
      }
      return {clamp8(255 * (r + (1 - r) * t)), clamp8(255 * (g + (1 - g) * t)),
              clamp8(255 * (b + (1 - b) * t))};
    }
    case 4: {  // fine lines: 1 to 4 pixels wide, black and colour
      const int cell = (x - m) / 400, px = (x - m) % 400;
      const int width = 1 + cell % 4;
      const bool on = px % (width * 2 + 4) < width;
      static constexpr Rgb kInks[] = {{0, 0, 0}, {0, 255, 255}, {255, 0, 255}, {255, 255, 0}};
      return on ? kInks[(cell / 4) % 4] : Rgb{255, 255, 255};
    }
    case 5:
    case 6:  // text-like strokes
      return textInk(x, y, m, m + 5 * band, w - m, m + 7 * band) ? Rgb{0, 0, 0}
                                                                 : Rgb{255, 255, 255};
    default:  // photo-like area
      return photo(x, y);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make-sample-page PAPERINFO PAGESIZE [chart|text|photo|white]\n");
    return 2;
  }
  int w = 0, h = 0;
  if (!findPaper(argv[1], argv[2], w, h) || w <= 0 || h <= 0) {
    std::fprintf(stderr, "make-sample-page: no printable size for %s in %s\n", argv[2], argv[1]);
    return 1;
  }
  const std::string kind = argc > 3 ? argv[3] : "chart";
  std::printf("P6\n%d %d\n255\n", w, h);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  const int m = w / 20;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      Rgb p{255, 255, 255};
      if (kind == "chart") {
        p = chart(x, y, w, h);
      } else if (kind == "text") {
        if (textInk(x, y, m, m, w - m, h - m)) p = {0, 0, 0};
      } else if (kind == "photo") {
        p = photo(x, y);
      }
      std::memcpy(&row[static_cast<size_t>(x) * 3], &p, 3);
    }
    std::fwrite(row.data(), 1, row.size(), stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
