// Builds the printer's 14 colour tables and 2 grey curves and writes each one as a
// ColorTable block (32-byte header, description, data) into the given folder.
//   qv-gen-color-tables OUTDIR
//
// Colour model. A grid point p = (r, g, b), 0..16 per axis, lies in the tetrahedron
// of its hue sector: black K, the primary P of its largest channel, the secondary S
// of its two largest channels, and white W, with the weights
//   wK = 16 - max, wP = max - mid, wS = mid - min, wW = min   (sum 16).
// The chromatic part wP * P + wS * S is taken as is; the achromatic part
// (wK + wW) is printed as the grey of the neutral axis N at the position
// t = 16 * wW / (wK + wW) that this black-white mix stands for. N runs through the
// fixed even points of the axis, linearly in between. Every value is thus a convex
// mix of the fixed rim colours and axis greys, so the table is smooth and hits all
// fixed points exactly. Paper classes on top of that:
//   glossy     its own neutral axis (improve grey off) and a density boost of up to
//              16 in the mid-tones of chromatic colours, none in greys;
//   toner save takes off a share of every value in proportion to its chroma, so
//              greys are kept; the share is the one that brings the average entry
//              closest to 19.5 less colourant in its four values.
// Everything is integer arithmetic, so the output is the same on every host.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "color_table_values.h"

namespace {

using qv::colorgen::Cmyk;
using qv::colorgen::EvenAxis;
using qv::colorgen::Rim;

constexpr int kNodes = 17;
constexpr int kEntries = kNodes * kNodes * kNodes;
using Table = std::vector<Cmyk>;

int entryIndex(int r, int g, int b) {
  return r * 289 + g * 17 + b;
}

// Sixteen times the model value of one channel at (r, g, b), before rounding.
Table buildBase(const EvenAxis& axis, const Rim& rim) {
  Table t(kEntries);
  for (int r = 0; r < kNodes; ++r) {
    for (int g = 0; g < kNodes; ++g) {
      for (int b = 0; b < kNodes; ++b) {
        const int v[3] = {r, g, b};
        int hi = 0;  // channel of the maximum
        for (int i = 1; i < 3; ++i) {
          if (v[i] > v[hi]) hi = i;
        }
        int lo = hi == 0 ? 1 : 0;  // channel of the minimum among the other two
        for (int i = 0; i < 3; ++i) {
          if (i != hi && v[i] < v[lo]) lo = i;
        }
        const int md = 3 - hi - lo;
        const int mx = v[hi], mid = v[md], mn = v[lo];
        const int wK = 16 - mx, wP = mx - mid, wS = mid - mn, wW = mn;
        static const Cmyk Rim::*const kPrimary[3] = {&Rim::red, &Rim::green, &Rim::blue};
        // Secondary of channels hi and md: the one missing channel names it.
        static const Cmyk Rim::*const kSecondary[3] = {&Rim::cyan, &Rim::magenta, &Rim::yellow};
        const Cmyk& P = rim.*kPrimary[hi];
        const Cmyk& S = rim.*kSecondary[lo];
        const int A = wK + wW;
        Cmyk out{};
        for (int c = 0; c < 4; ++c) {
          int num = wP * P[c] + wS * S[c];
          if (A > 0) {
            // A * N(t) with t = 16 * mn / A; axis segment j spans 2j..2j+2, at 8 * mn / A.
            const int j = 8 * mn / A;
            if (j >= 8) {
              num += A * axis[8][c];
            } else {
              num += A * axis[j][c] + (axis[j + 1][c] - axis[j][c]) * (8 * mn - j * A);
            }
          }
          out[c] = (num + 8) / 16;
        }
        t[entryIndex(r, g, b)] = out;
      }
    }
  }
  return t;
}

int chroma(int index) {
  const int r = index / 289, g = index / 17 % 17, b = index % 17;
  int mx = r, mn = r;
  for (int v : {g, b}) {
    if (v > mx) mx = v;
    if (v < mn) mn = v;
  }
  return mx - mn;
}

Table glossy(const Table& base) {
  Table t = base;
  for (int i = 0; i < kEntries; ++i) {
    const int c = chroma(i);
    for (int& v : t[i]) {
      const int boost = (c * v * (255 - v) + 8160) / 16320;  // at most 16
      v = v + boost > 255 ? 255 : v + boost;
    }
  }
  return t;
}

Table tonerSaveWith(const Table& plain, int share) {
  Table t = plain;
  for (int i = 0; i < kEntries; ++i) {
    const int c = chroma(i);
    for (int& v : t[i]) v -= (v * c * share + 2048) / 4096;
  }
  return t;
}

Table tonerSave(const Table& plain) {
  // Aim at an average of 19.5 less per entry: compare 2 * total against 39 * entries.
  int best = 0;
  long bestMiss = -1;
  for (int share = 0; share <= 71; ++share) {
    const Table t = tonerSaveWith(plain, share);
    long total = 0;
    for (int i = 0; i < kEntries; ++i) {
      for (int c = 0; c < 4; ++c) total += plain[i][c] - t[i][c];
    }
    const long miss = std::labs(2 * total - 39L * kEntries);
    if (bestMiss < 0 || miss < bestMiss) {
      bestMiss = miss;
      best = share;
    }
  }
  return tonerSaveWith(plain, best);
}

struct Header {
  uint16_t versionMajor, versionMinor, fineClass, improveGray, tableKind;
};

void put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8 & 0xFF);
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

std::string block(const Header& h, const std::string& description, const std::string& data) {
  std::string s;
  put32(s, 32);
  put32(s, static_cast<uint32_t>(32 + description.size() + 1));
  put32(s, 32);
  put16(s, h.versionMajor);
  put16(s, h.versionMinor);
  put16(s, h.fineClass);
  put16(s, h.improveGray);
  put16(s, h.tableKind);
  s += static_cast<char>(2);
  s += static_cast<char>(1);
  put16(s, 17);
  put16(s, 8);
  put16(s, 1000);
  put16(s, 1000);
  s += description;
  s += '\0';
  s += data;
  return s;
}

std::string tableData(const Table& t) {
  std::string s;
  for (const Cmyk& e : t) {
    for (int v : e) {
      if (v < 0 || v > 255) {
        std::fprintf(stderr, "qv-gen-color-tables: value %d out of range\n", v);
        std::exit(1);
      }
      put16(s, static_cast<uint32_t>(v));
    }
  }
  return s;
}

// The resolution class says which resolution a table is meant for: "Fine" for the
// fine grey curve, "600dpi" for every other table.
std::string description(const char* version, bool improveGray, const char* matching,
                        bool fine = false) {
  return std::string("Quorvel ") + (fine ? "Fine" : "600dpi") +
         " ImpGray=" + (improveGray ? "ON" : "OFF") + " " + version + " (2024/05/01) " + matching;
}

bool writeFile(const std::string& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qv-gen-color-tables OUTDIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = true;

  struct Family {
    const char* file;
    const char* matching;
    uint16_t kind;
    const Rim* rim;
  };
  const Family families[] = {{"normal", "Normal", 1, &qv::colorgen::kRimNormal},
                             {"vivid", "Vivid", 3, &qv::colorgen::kRimVivid}};
  for (const Family& f : families) {
    for (const bool on : {true, false}) {
      const EvenAxis& axis = on ? qv::colorgen::kAxisKOnly : qv::colorgen::kAxisMixed;
      const EvenAxis& glossyAxis = on ? qv::colorgen::kAxisKOnly : qv::colorgen::kAxisMixedGlossy;
      const Table plain = buildBase(axis, *f.rim);
      const Header h{1, 0, 0, static_cast<uint16_t>(on ? 1 : 0), f.kind};
      const std::string desc = description("Ver1.00", on, f.matching);
      const std::string stem = std::string("ct-") + f.file + (on ? "-gray-on-" : "-gray-off-");
      ok = writeFile(dir, stem + "plain.bin", block(h, desc, tableData(plain))) && ok;
      ok = writeFile(dir, stem + "glossy.bin",
                     block(h, desc, tableData(glossy(buildBase(glossyAxis, *f.rim))))) &&
           ok;
      ok =
          writeFile(dir, stem + "tonersave.bin", block(h, desc, tableData(tonerSave(plain)))) && ok;
    }
  }
  for (const bool on : {true, false}) {
    const Table t = buildBase(on ? qv::colorgen::kAxisNoneKOnly : qv::colorgen::kAxisNoneMixed,
                              qv::colorgen::kRimNone);
    const Header h{0, 11, 0, static_cast<uint16_t>(on ? 1 : 0), 7};
    ok = writeFile(dir, std::string("ct-none-") + (on ? "gray-on" : "gray-off") + ".bin",
                   block(h, description("Ver0.11", on, "None (Table Type)"), tableData(t))) &&
         ok;
  }
  std::string identity;
  for (int i = 0; i < 256; ++i) identity += static_cast<char>(i);
  for (const bool fine : {false, true}) {
    const Header h{0, 30, static_cast<uint16_t>(fine ? 1 : 0), 0, 5};
    ok = writeFile(dir, std::string("ct-curve-") + (fine ? "fine" : "normal") + ".bin",
                   block(h, description("Ver0.30", false, "None (Mono)", fine), identity)) &&
         ok;
  }
  if (!ok) {
    std::fprintf(stderr, "qv-gen-color-tables: cannot write the tables into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
