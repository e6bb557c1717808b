#pragma once
// The checksum and the pseudo-random source the tests pin their figures with:
// both our own, so that pinned values do not depend on the standard library.
#include <cstddef>
#include <cstdint>
#include <span>

namespace qv::test {

// FNV-1a, 64 bits, fed piece by piece.
struct Fnv {
  uint64_t h = 14695981039346656037ull;
  void add(const void* data, std::size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
  void add(uint8_t v) { add(&v, 1); }
};

inline uint64_t fnv1a(std::span<const uint8_t> bytes) {
  Fnv f;
  f.add(bytes.data(), bytes.size());
  return f.h;
}

struct SplitMix {
  uint64_t s;
  uint32_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

}  // namespace qv::test
