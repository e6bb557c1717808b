#pragma once
// Raster streams written by the tests themselves, byte by byte, so that a
// header can carry values no well-behaved writer (nor a C++ enumeration) would
// hold: CUPS raster versions 1 to 3 in either byte order, PWG raster, and
// Apple raster, with the line compression of the last two written here too.
#include <cups/raster.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qv::test {

using Bytes = std::vector<uint8_t>;

enum class Stream { kV1, kV2, kV3, kApple };

struct EncodedPage {
  cups_page_header2_t header;
  Bytes lines;  // every line of the page, cupsBytesPerLine bytes each
};

inline void put32(Bytes& out, uint32_t v, bool bigEndian) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<uint8_t>(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i)));
  }
}

// Puts v at a byte offset of a header (a field's offsetof) in a stream, where
// the header starts at headerAt.
inline void setWord(Bytes& stream, std::size_t headerAt, std::size_t offset, uint32_t v,
                    bool bigEndian) {
  Bytes word;
  put32(word, v, bigEndian);
  std::memcpy(stream.data() + headerAt + offset, word.data(), 4);
}

// Lines in the compressed form of CUPS raster 2, PWG raster and Apple
// raster: a repeat count for each line (it and that many more are the
// same), then runs of pixels of unit bytes: 0 to 127, one pixel n + 1 times;
// 129 to 255, 257 - n pixels as they are; 128, white to the line's end when
// whiteTail is set and the line ends in white.
inline void encodeLines(Bytes& out, const Bytes& lines, std::size_t bytesPerLine, std::size_t unit,
                        bool whiteTail, uint8_t white) {
  const std::size_t count = lines.size() / bytesPerLine;
  const std::size_t pixels = bytesPerLine / unit;
  for (std::size_t y = 0; y < count;) {
    const uint8_t* line = lines.data() + y * bytesPerLine;
    std::size_t same = 1;
    while (y + same < count && same < 256 &&
           std::memcmp(line, line + same * bytesPerLine, bytesPerLine) == 0) {
      ++same;
    }
    out.push_back(static_cast<uint8_t>(same - 1));
    const auto px = [&](std::size_t i) { return line + i * unit; };
    const auto equal = [&](std::size_t a, std::size_t b) {
      return std::memcmp(px(a), px(b), unit) == 0;
    };
    std::size_t end = pixels;
    if (whiteTail) {
      while (end > 0) {
        bool white1 = true;
        for (std::size_t b = 0; b < unit; ++b) white1 = white1 && px(end - 1)[b] == white;
        if (!white1) break;
        --end;
      }
    }
    for (std::size_t x = 0; x < end;) {
      std::size_t run = 1;
      while (x + run < end && run < 128 && equal(x, x + run)) ++run;
      if (run > 1 || x + 1 == end) {
        out.push_back(static_cast<uint8_t>(run - 1));
        out.insert(out.end(), px(x), px(x) + unit);
        x += run;
        continue;
      }
      std::size_t literal = 1;
      while (x + literal < end && literal < 128 &&
             !(x + literal + 1 < end && equal(x + literal, x + literal + 1))) {
        ++literal;
      }
      if (literal == 1) {  // 257 - 1 is no code: a single pixel is a run of one
        out.push_back(0);
      } else {
        out.push_back(static_cast<uint8_t>(257 - literal));
      }
      out.insert(out.end(), px(x), px(x) + literal * unit);
      x += literal;
    }
    if (end < pixels) out.push_back(128);
    y += same;
  }
}

inline std::size_t runUnit(const cups_page_header2_t& h) {
  return h.cupsColorOrder == CUPS_ORDER_CHUNKED ? (h.cupsBitsPerPixel + 7) / 8
                                                : (h.cupsBitsPerColor + 7) / 8;
}

inline uint8_t whiteOf(const cups_page_header2_t& h) {
  switch (h.cupsColorSpace) {
    case CUPS_CSPACE_W:
    case CUPS_CSPACE_RGB:
    case CUPS_CSPACE_SW:
    case CUPS_CSPACE_SRGB:
      return 0xFF;
    default:
      return 0x00;
  }
}

// The header as it travels in a CUPS stream: strings as they are, the words
// from AdvanceDistance to cupsReal in the stream's order; 420 bytes for
// version 1.
inline Bytes cupsHeaderBytes(const cups_page_header2_t& h, bool bigEndian, bool v1) {
  Bytes raw(sizeof h);
  std::memcpy(raw.data(), &h, sizeof h);
  const std::size_t first = offsetof(cups_page_header2_t, AdvanceDistance);
  const std::size_t last = offsetof(cups_page_header2_t, cupsString);
  for (std::size_t at = first; at < last; at += 4) {
    uint32_t v;
    std::memcpy(&v, raw.data() + at, 4);
    setWord(raw, 0, at, v, bigEndian);
  }
  if (v1) raw.resize(420);
  return raw;
}

// The 32 bytes of an Apple raster page header for a CUPS header of one of its
// colour spaces.
inline Bytes appleHeaderBytes(const cups_page_header2_t& h) {
  Bytes raw(32, 0);
  raw[0] = static_cast<uint8_t>(h.cupsBitsPerPixel);
  const cups_cspace_t spaces[] = {CUPS_CSPACE_SW,       CUPS_CSPACE_SRGB, CUPS_CSPACE_CIELab,
                                  CUPS_CSPACE_ADOBERGB, CUPS_CSPACE_W,    CUPS_CSPACE_RGB,
                                  CUPS_CSPACE_CMYK};
  for (uint8_t i = 0; i < 7; ++i) {
    if (spaces[i] == h.cupsColorSpace) raw[1] = i;
  }
  raw[2] = !h.Duplex ? 1 : h.Tumble ? 2 : 3;
  raw[3] = static_cast<uint8_t>(h.cupsInteger[8]);
  raw[5] = static_cast<uint8_t>(h.MediaPosition);
  Bytes words;
  put32(words, h.cupsWidth, true);
  put32(words, h.cupsHeight, true);
  put32(words, h.HWResolution[0], true);
  std::memcpy(raw.data() + 12, words.data(), 12);
  return raw;
}

// Where the header of page index starts in a stream that encodedStream made
// (every page's bytes in pageBytes).
struct StreamLayout {
  std::vector<std::size_t> headerAt;
  std::vector<std::size_t> linesAt;
};

inline Bytes encodedStream(Stream kind, bool bigEndian, const std::vector<EncodedPage>& pages,
                           StreamLayout* layout = nullptr, uint32_t applePages = 0,
                           bool whiteTail = true) {
  Bytes out;
  switch (kind) {
    case Stream::kV1:
      out = bigEndian ? Bytes{'R', 'a', 'S', 't'} : Bytes{'t', 'S', 'a', 'R'};
      break;
    case Stream::kV2:
      out = bigEndian ? Bytes{'R', 'a', 'S', '2'} : Bytes{'2', 'S', 'a', 'R'};
      break;
    case Stream::kV3:
      out = bigEndian ? Bytes{'R', 'a', 'S', '3'} : Bytes{'3', 'S', 'a', 'R'};
      break;
    case Stream::kApple:
      out = {'U', 'N', 'I', 'R', 'A', 'S', 'T', 0};
      put32(out, applePages, true);
      break;
  }
  for (const EncodedPage& p : pages) {
    if (layout) layout->headerAt.push_back(out.size());
    const Bytes header = kind == Stream::kApple
                             ? appleHeaderBytes(p.header)
                             : cupsHeaderBytes(p.header, bigEndian, kind == Stream::kV1);
    out.insert(out.end(), header.begin(), header.end());
    if (layout) layout->linesAt.push_back(out.size());
    if (kind == Stream::kV2 || kind == Stream::kApple) {
      encodeLines(out, p.lines, p.header.cupsBytesPerLine, runUnit(p.header), whiteTail,
                  whiteOf(p.header));
    } else {
      out.insert(out.end(), p.lines.begin(), p.lines.end());
    }
  }
  return out;
}

// A chunky page header of w x h pixels.
inline cups_page_header2_t streamHeader(cups_cspace_t space, unsigned colours, unsigned bits,
                                        unsigned w, unsigned h, unsigned dpi = 600) {
  cups_page_header2_t hd{};
  hd.cupsColorSpace = space;
  hd.cupsNumColors = colours;
  hd.cupsBitsPerColor = bits;
  hd.cupsBitsPerPixel = bits * colours;
  hd.cupsColorOrder = CUPS_ORDER_CHUNKED;
  hd.HWResolution[0] = hd.HWResolution[1] = dpi;
  hd.cupsWidth = w;
  hd.cupsHeight = h;
  hd.cupsBytesPerLine = (w * bits * colours + 7) / 8;
  hd.PageSize[0] = w * 72 / dpi;
  hd.PageSize[1] = h * 72 / dpi;
  hd.NumCopies = 1;
  return hd;
}

// Lines of a page with something of every kind of run: a ramp (literal
// pixels), flat stretches (repeated pixels), repeated lines and a white tail.
inline Bytes patternLines(const cups_page_header2_t& h, unsigned seed = 0) {
  Bytes lines(std::size_t{h.cupsBytesPerLine} * h.cupsHeight);
  for (unsigned y = 0; y < h.cupsHeight; ++y) {
    uint8_t* line = lines.data() + std::size_t{y} * h.cupsBytesPerLine;
    const unsigned band = (y / 3) % 4;  // three lines the same at a time
    for (unsigned x = 0; x < h.cupsBytesPerLine; ++x) {
      uint8_t v;
      if (x >= h.cupsBytesPerLine * 3 / 4) {
        v = whiteOf(h);
      } else if (band == 0) {
        v = static_cast<uint8_t>(x * 7 + y + seed);
      } else if (band == 1) {
        v = static_cast<uint8_t>(x / 40 * 50 + seed);
      } else if (band == 2) {
        v = static_cast<uint8_t>((x * 31) ^ (y * 17) ^ seed);
      } else {
        v = static_cast<uint8_t>(seed + y);
      }
      line[x] = v;
    }
  }
  return lines;
}

}  // namespace qv::test
