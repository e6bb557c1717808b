#pragma once
// Helpers shared by the coder tests: hex parsing, unit packing and the
// generated rows of the round trips.
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace qv::test {

using Bytes = std::vector<uint8_t>;

// "90 00 00" -> {0x90, 0x00, 0x00}; also accepts "17*12" for twelve bytes 17.
inline Bytes hex(std::string_view text) {
  Bytes out;
  std::size_t i = 0;
  auto digit = [](char ch) { return ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10; };
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    const uint8_t b = static_cast<uint8_t>(digit(text[i]) * 16 + digit(text[i + 1]));
    i += 2;
    std::size_t times = 1;
    if (i < text.size() && text[i] == '*') {
      times = 0;
      for (++i; i < text.size() && text[i] != ' '; ++i) times = times * 10 + (text[i] - '0');
    }
    out.insert(out.end(), times, b);
  }
  return out;
}

inline std::string toHex(const Bytes& b) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i) s += ' ';
    s += digits[b[i] >> 4];
    s += digits[b[i] & 15];
  }
  return s;
}

inline Bytes repeat(const Bytes& group, std::size_t times) {
  Bytes out;
  for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), group.begin(), group.end());
  return out;
}

inline Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline uint8_t byteSum(const Bytes& b, uint8_t start = 0) {
  uint32_t s = start;
  for (uint8_t v : b) s += v;
  return static_cast<uint8_t>(s);
}

// Units of bits bits each, most significant bit first, zero-filled to a byte.
inline Bytes packUnits(const std::vector<uint32_t>& units, unsigned bits) {
  Bytes out;
  uint64_t acc = 0;
  unsigned n = 0;
  for (uint32_t u : units) {
    acc = acc << bits | u;
    n += bits;
    while (n >= 8) {
      n -= 8;
      out.push_back(static_cast<uint8_t>(acc >> n));
    }
  }
  if (n) out.push_back(static_cast<uint8_t>(acc << (8 - n)));
  return out;
}

// Kinds of generated plane rows.
enum class RowKind { Zero, Ones, Group, Sparse, Random, Halftone, Segments };

inline const char* name(RowKind k) {
  switch (k) {
    case RowKind::Zero:
      return "zero";
    case RowKind::Ones:
      return "ones";
    case RowKind::Group:
      return "group";
    case RowKind::Sparse:
      return "sparse";
    case RowKind::Random:
      return "random";
    case RowKind::Halftone:
      return "halftone";
    case RowKind::Segments:
      return "segments";
  }
  return "?";
}

// A row of length bytes of the given kind. Group repeats a random group of
// 1 to 6 bytes, Sparse sets a few random bits or nibbles, Halftone mixes
// stretches of 00, FF and a short repeated pattern, as a screened photo does.
// Segments strings together groups of 1 to 12 bytes, each repeated over 5 to
// 200 bytes, so that periodic stretches of every length start and stop.
inline Bytes makeRow(RowKind kind, std::size_t length, std::mt19937& rng) {
  Bytes row(length, 0);
  std::uniform_int_distribution<int> byte(0, 255);
  switch (kind) {
    case RowKind::Zero:
      break;
    case RowKind::Ones:
      std::fill(row.begin(), row.end(), 0xFF);
      break;
    case RowKind::Group: {
      const std::size_t g = std::uniform_int_distribution<std::size_t>(1, 6)(rng);
      Bytes group(g);
      for (auto& b : group) b = static_cast<uint8_t>(byte(rng));
      for (std::size_t i = 0; i < length; ++i) row[i] = group[i % g];
      break;
    }
    case RowKind::Sparse:
      for (std::size_t i = 0; i < length; ++i) {
        if (std::uniform_int_distribution<int>(0, 40)(rng) == 0) {
          row[i] = static_cast<uint8_t>(1u << std::uniform_int_distribution<int>(0, 7)(rng));
        }
      }
      break;
    case RowKind::Random:
      for (auto& b : row) b = static_cast<uint8_t>(byte(rng));
      break;
    case RowKind::Halftone: {
      std::size_t i = 0;
      while (i < length) {
        const std::size_t run = std::uniform_int_distribution<std::size_t>(1, 40)(rng);
        const int what = std::uniform_int_distribution<int>(0, 3)(rng);
        const uint8_t p = static_cast<uint8_t>(byte(rng));
        const uint8_t q = static_cast<uint8_t>(byte(rng));
        for (std::size_t k = 0; k < run && i < length; ++k, ++i) {
          row[i] = what == 0 ? 0x00 : what == 1 ? 0xFF : what == 2 ? (k % 2 ? p : q) : p;
        }
      }
      break;
    }
    case RowKind::Segments: {
      std::size_t i = 0;
      while (i < length) {
        const std::size_t g = std::uniform_int_distribution<std::size_t>(1, 12)(rng);
        const std::size_t run = std::uniform_int_distribution<std::size_t>(5, 200)(rng);
        Bytes group(g);
        for (auto& b : group) b = static_cast<uint8_t>(byte(rng));
        for (std::size_t k = 0; k < run && i < length; ++k, ++i) row[i] = group[k % g];
      }
      break;
    }
  }
  return row;
}

}  // namespace qv::test
