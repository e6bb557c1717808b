#include "color/convert_row.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "byte_scan.h"
#include "color/convert_batch.h"
#include "color/interpolate.h"

namespace qv {
namespace {

using interpolation::interpolate;

int16_t clampLevel(int16_t v) {
  return v < 0 ? int16_t{0} : v > 255 ? int16_t{255} : v;
}

// Sums of 16-bit arithmetic wrap like the printer's own.
int16_t add16(int a, int b) {
  return static_cast<int16_t>(a + b);
}

// grid and blackPoint are the job's, passed by value: a byte stored through the
// run arrays may alias anything, so the fields of ColorParams would be loaded
// again after every pixel.
[[gnu::always_inline]] inline void colorPixel(const uint8_t* grid, const uint8_t* blackPoint, int r,
                                              int g, int b, uint8_t out[4]) {
  if (r == g && g == b) {
    if (r == 255) {
      out[0] = out[1] = out[2] = out[3] = 0;
      return;
    }
    if (r == 0) {
      std::memcpy(out, blackPoint, 4);
      return;
    }
  }
  interpolate(grid, r, g, b, out);
}

// One branch for the three bytes.
bool samePixel(const uint8_t* a, const uint8_t* b) {
  return ((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2])) == 0;
}

// Number of pixels from p on that equal p, at most maxLength. White and flat rows
// are one long run, so packed pixels are compared four at a time (12 bytes, never
// past the last pixel).
[[gnu::noinline]] int longRunLength(const uint8_t* p, int maxLength, int stride) {
  // The second pixel is known to match; pairs are the most common runs of a photo.
  if (maxLength == 2 || !samePixel(p, p + 2 * stride)) return 2;
  if (stride == 3 && p[0] == p[1] && p[1] == p[2]) {
    // White, black and grey: a run of equal pixels is a run of equal bytes, which
    // the byte scan takes 32 at a time. Text pages are mostly such runs.
    const std::size_t bytes = 3 * static_cast<std::size_t>(maxLength);
    return static_cast<int>(findNotByte(p, 0, bytes, p[0]) / 3);
  }
  int length = 1;
  const uint8_t* q = p + stride;
  if (stride == 3) {
    uint8_t pattern[12];
    for (int j = 0; j < 12; ++j) pattern[j] = p[j % 3];
    uint64_t head;
    uint32_t tail;
    std::memcpy(&head, pattern, 8);
    std::memcpy(&tail, pattern + 8, 4);
    while (length + 4 <= maxLength) {
      uint64_t h;
      uint32_t t;
      std::memcpy(&h, q, 8);
      std::memcpy(&t, q + 8, 4);
      if (h != head || t != tail) break;
      length += 4;
      q += 12;
    }
  }
  while (length < maxLength && samePixel(p, q)) {
    ++length;
    q += stride;
  }
  return length;
}

// In a photo most runs are single pixels: those are told apart without a call.
[[gnu::always_inline]] inline int runLength(const uint8_t* p, int maxLength, int stride) {
  if (maxLength == 1 || !samePixel(p, p + stride)) return 1;
  return longRunLength(p, maxLength, stride);
}

template <bool kColor, bool kAdjusted>
int convertRuns(const ColorParams& cp, const uint8_t* pixels, int pixelCount, int stride,
                uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k, uint16_t* runs, int* runCount) {
  int count = 0;
  int i = 0;
  const uint8_t* p = pixels;
  const uint8_t* const grid = cp.grid;
  uint8_t blackPoint[4];
  std::memcpy(blackPoint, cp.blackPoint.data(), 4);
  while (i < pixelCount) {
    const int length = runLength(p, pixelCount - i, stride);
    const uint8_t* q = p + static_cast<std::ptrdiff_t>(length) * stride;
    if (length == pixelCount && p[0] == 255 && p[1] == 255 && p[2] == 255) {
      *runCount = 0;
      return 0;
    }
    int v[3] = {p[0], p[1], p[2]};
    if constexpr (kAdjusted) {
      saturatePixel(cp.saturation, v);
      if (cp.adjust != 0) tonePixel(cp, v);
    }
    if constexpr (kColor) {
      uint8_t out[4];
      colorPixel(grid, blackPoint, v[0], v[1], v[2], out);
      c[count] = out[0];
      m[count] = out[1];
      y[count] = out[2];
      k[count] = out[3];
    } else {
      const int gray = grayLevel(v[0], v[1], v[2]);
      k[count] = gray == 255 ? uint8_t{0} : grid[255 - gray];
    }
    runs[count] = static_cast<uint16_t>(length);
    ++count;
    i += length;
    p = q;
  }
  *runCount = count;
  return 1;
}

// Plain colour, the photo's case: the runs' first pixels go into a small array,
// are converted together (eight at a time where the processor can), and the
// values are then split into the four run arrays.
int convertPlainColor(const ColorParams& cp, const uint8_t* pixels, int pixelCount, int stride,
                      uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k, uint16_t* runs,
                      int* runCount) {
  constexpr int kBatch = 512;
  uint32_t colors[kBatch];
  uint32_t words[kBatch];
  uint32_t black;
  std::memcpy(&black, cp.blackPoint.data(), 4);
  int count = 0;
  int i = 0;
  const uint8_t* p = pixels;
  while (i < pixelCount) {
    int batch = 0;
    while (batch < kBatch && i < pixelCount) {
      // Photos: eight single pixels at a time, while 36 bytes are left to read.
      if (stride == 3 && batch + 8 <= kBatch && pixelCount - i >= 12) {
        const int singles = singlePixelRuns(p, colors + batch);
        for (int j = 0; j < singles; ++j) runs[count + batch + j] = 1;
        batch += singles;
        i += singles;
        p += 3 * singles;
        if (singles == 8) continue;
        // Otherwise the pixel at p starts a run of two or more.
      }
      const int length = runLength(p, pixelCount - i, stride);
      const uint32_t rgb = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
      if (length == pixelCount && rgb == 0xFFFFFF) {
        *runCount = 0;
        return 0;
      }
      colors[batch] = rgb;
      runs[count + batch] = static_cast<uint16_t>(length);
      ++batch;
      i += length;
      p += static_cast<std::ptrdiff_t>(length) * stride;
    }
    convertColors(cp.grid, black, colors, batch, words);
    splitWords(words, batch, c + count, m + count, y + count, k + count);
    count += batch;
  }
  *runCount = count;
  return 1;
}

}  // namespace

void interpolatePixel(const uint8_t* grid, int r, int g, int b, uint8_t out[4]) {
  interpolate(grid, r, g, b, out);
}

int grayLevel(int r, int g, int b) {
  return (299 * r + 587 * g + 114 * b + 499) / 1000;
}

void saturatePixel(int16_t saturation, int v[3]) {
  const int s = saturation;
  if (s == 0 || (v[0] == v[1] && v[1] == v[2])) return;
  if (s > 0) {
    for (int i = 0; i < 3; ++i) {
      if (v[i] == 0 || v[i] == 255) return;
    }
  }
  // First channel in R, G, B order among equal minima and among equal maxima.
  int lo = 0;
  int hi = 0;
  for (int i = 1; i < 3; ++i) {
    if (v[i] < v[lo]) lo = i;
    if (v[i] > v[hi]) hi = i;
  }
  const int md = 3 - lo - hi;
  const int mn = v[lo];
  const int mx = v[hi];
  const int half = (mx - mn) >> 1;
  // Extended precision, rounded after every operation; only the end truncates.
  if (s > 0) {
    int delta = s * half / 50;
    if (mx + delta > 255) delta = 255 - mx;
    if (delta > mn) delta = mn;
    const int newMax = mx + delta;
    const int newMin = mn - delta;
    const long double ratio =
        static_cast<long double>(newMax - newMin) / static_cast<long double>(mx - mn);
    const long double lift = ratio * static_cast<long double>(v[md] - mn);
    v[md] = newMin + static_cast<int>(lift);
    v[hi] = newMax;
    v[lo] = newMin;
  } else {
    const int centre = mn + half;
    for (int i = 0; i < 3; ++i) {
      const long double shift = static_cast<long double>(s * (v[i] - centre)) / 50.0L;
      int nv = static_cast<int>(static_cast<long double>(v[i]) + shift);
      // A channel never crosses the centre.
      if (v[i] > centre) {
        if (nv < centre) nv = centre;
      } else if (nv > centre) {
        nv = centre;
      }
      v[i] = nv;
    }
  }
}

void tonePixel(const ColorParams& cp, int v[3]) {
  if (v[0] == 255 && v[1] == 255 && v[2] == 255) return;
  int16_t t[3] = {static_cast<int16_t>(v[0]), static_cast<int16_t>(v[1]),
                  static_cast<int16_t>(v[2])};
  if (cp.brightness != 0) {
    for (int16_t& x : t) x = clampLevel(add16(x, cp.brightness));
  }
  if (cp.contrast != 0) {
    for (int16_t& x : t) {
      const int16_t spread = static_cast<int16_t>(cp.contrast * static_cast<int16_t>(x - 128));
      x = clampLevel(add16(x, static_cast<int16_t>(spread / 100)));
    }
  }
  if (cp.redKey != 0 || cp.greenKey != 0 || cp.blueKey != 0) {
    t[0] = clampLevel(add16(t[0], cp.redKey));
    t[1] = clampLevel(add16(t[1], cp.greenKey));
    t[2] = clampLevel(add16(t[2], cp.blueKey));
  }
  for (int i = 0; i < 3; ++i) v[i] = t[i];
}

bool convertsPixelByPixel(const ColorParams& cp) {
  return cp.isColor != 0 && (cp.matchingMode == 4 || (cp.saturation == 0 && cp.adjust == 0)) &&
         convertsEightAtATime();
}

int convertRowPixels(const ColorParams& cp, const uint8_t* pixels, int pixelCount, uint8_t* c,
                     uint8_t* m, uint8_t* y, uint8_t* k, uint16_t* runs, int* runCount) {
  const std::size_t bytes = 3 * static_cast<std::size_t>(pixelCount > 0 ? pixelCount : 0);
  if (findNotByte(pixels, 0, bytes, 0xFF) == bytes) {
    *runCount = 0;
    return 0;
  }
  uint32_t black;
  std::memcpy(&black, cp.blackPoint.data(), 4);
  convertPixels(cp.grid, black, pixels, pixelCount, c, m, y, k);
  std::fill(runs, runs + pixelCount, uint16_t{1});
  *runCount = pixelCount;
  return 1;
}

int convertRow(const ColorParams& cp, const uint8_t* pixels, int pixelCount, int pixelStride,
               uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k, uint16_t* runs, int* runCount) {
  const bool color = cp.isColor != 0;
  // A None colour job is never adjusted, whatever the adjustment fields hold.
  if ((color && cp.matchingMode == 4) || (cp.saturation == 0 && cp.adjust == 0)) {
    return color
               ? convertPlainColor(cp, pixels, pixelCount, pixelStride, c, m, y, k, runs, runCount)
               : convertRuns<false, false>(cp, pixels, pixelCount, pixelStride, c, m, y, k, runs,
                                           runCount);
  }
  return color ? convertRuns<true, true>(cp, pixels, pixelCount, pixelStride, c, m, y, k, runs,
                                         runCount)
               : convertRuns<false, true>(cp, pixels, pixelCount, pixelStride, c, m, y, k, runs,
                                          runCount);
}

}  // namespace qv
