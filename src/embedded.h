#pragma once
// Files generated at build time and compiled into the library (see data/).
#include <cstdint>
#include <span>
#include <string_view>

namespace qv::embedded {

struct File {
  std::string_view name;
  std::span<const uint8_t> data;
};

// Looks a file up by name in one group; an empty span when it is not there.
inline std::span<const uint8_t> find(std::span<const File> group, std::string_view name) {
  for (const File& f : group) {
    if (f.name == name) return f.data;
  }
  return {};
}

std::span<const File> colorTables();    // ct-*.bin
std::span<const File> ditherPatterns();  // *_cache09.bin

}  // namespace qv::embedded
