#include "halftone/dither_tables.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <stdexcept>

#include "embedded.h"

namespace qv {

namespace {

constexpr std::size_t kHeaderBytes = 10;

constexpr const char* kCacheFileNames[4][4] = {
    {"0600-k_cache09.bin", "0600-c_cache09.bin", "0600-m_cache09.bin", "0600-y_cache09.bin"},
    {"fine-k_cache09.bin", "fine-c_cache09.bin", "fine-m_cache09.bin", "fine-y_cache09.bin"},
    {"0600-k-TS_cache09.bin", "0600-c-TS_cache09.bin", "0600-m-TS_cache09.bin",
     "0600-y-TS_cache09.bin"},
    {"fine-k-TS_cache09.bin", "fine-c-TS_cache09.bin", "fine-m-TS_cache09.bin",
     "fine-y-TS_cache09.bin"},
};

// Closes the cache file on every way out of the loader.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

uint32_t patternBytes(uint16_t width, uint16_t height) {
  return static_cast<uint32_t>((uint64_t{width} * height + 7) / 8);
}

void pointLevels(DitherSet& set, const uint8_t* data) {
  for (int k = 0; k < 256; ++k)
    set.levels[k] = data + static_cast<std::size_t>(k) * set.bytesPerLevel;
}

int planeCount(int isColor) {
  return isColor ? 4 : 1;
}

}  // namespace

const char* cacheFileName(int mode, int plane) {
  if (mode < 0 || mode > 3 || plane < 0 || plane > 3) return "";
  return kCacheFileNames[mode][plane];
}

int loadDitherCacheFile(DitherTables& tables, const CacheLookup& lookup, int mode, int plane) {
  const char* name = cacheFileName(mode, plane);
  if (*name == '\0') return -1;
  const std::string first = lookup.folder + name;
  const auto notice = [&](const std::string& text) {
    if (lookup.notice) {
      lookup.notice(text);
    } else {
      std::fprintf(stderr, "INFO: %s\n", text.c_str());
    }
    return -1;
  };
  int fd = ::open(first.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && lookup.workingDirectory) fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return notice(std::string("Open LUT file ") + name + " failed!");
  FileDescriptor file(fd);
  // Every later message names the first path, whichever of the two was opened.
  const std::string& shown = first;

  const off_t length = ::lseek(fd, 0, SEEK_END);
  if (length <= static_cast<off_t>(kHeaderBytes)) {
    return notice("incorrect LUT file length! " + shown);
  }
  uint8_t header[kHeaderBytes];
  ::lseek(fd, 0, SEEK_SET);
  if (::read(fd, header, kHeaderBytes) != static_cast<ssize_t>(kHeaderBytes)) {
    return notice("Reading file header error! " + shown);
  }
  if (std::memcmp(header, "QVCD", 4) != 0) {
    return notice("The file " + shown + " is not a Dither Cache Data file!");
  }
  const int ditherType = header[4] - '0';
  if (ditherType != 0 && ditherType != 1) {
    return notice("Read the wrong Dither Type data file! " + shown);
  }
  const uint16_t width = static_cast<uint16_t>(header[6] | header[7] << 8);
  const uint16_t height = static_cast<uint16_t>(header[8] | header[9] << 8);
  const uint32_t bytesPerLevel = patternBytes(width, height);
  const uint64_t dataBytes = static_cast<uint64_t>(length) - kHeaderBytes;
  // A fine-mode pattern row narrower than one pixel (8 bits) holds no pixel at all.
  const bool noFinePixel = (mode & 1) != 0 && width < 8;
  // No sensible screen needs more than this: a larger one (a sparse file that
  // declares one, say) is refused before anything is allocated for it.
  const bool tooLarge = dataBytes > kMaxPatternBytes;
  if (dataBytes != uint64_t{256} * bytesPerLevel || noFinePixel || tooLarge) {
    return notice("Incorrect Data size in file! " + shown);
  }
  std::vector<uint8_t> block;
  try {
    block.resize(static_cast<std::size_t>(dataBytes));
  } catch (const std::bad_alloc&) {
    return notice("Insufficient memory!");
  } catch (const std::length_error&) {
    return notice("Insufficient memory!");
  }
  if (::read(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
    return notice("Read data error! " + shown);
  }
  DitherSet& set = tables.planes[plane];
  set.width = width;
  set.height = height;
  set.bytesPerLevel = bytesPerLevel;
  tables.storage[plane] = std::move(block);
  pointLevels(set, tables.storage[plane].data());
  return 0;
}

int loadDitherCacheFile(DitherTables& tables, const std::string& tableDirectory, int mode,
                        int plane) {
  return loadDitherCacheFile(tables, CacheLookup{tableDirectory, true, {}}, mode, plane);
}

void useBuiltInDither(DitherTables& tables, int mode, int isColor) {
  tables.mode = static_cast<uint8_t>(mode);
  tables.isColor = static_cast<uint8_t>(isColor ? 1 : 0);
  tables.builtIn = 0;
  for (int plane = 0; plane < 4; ++plane) {
    tables.storage[plane] = {};
    tables.planes[plane] = {};
    if (plane >= planeCount(isColor)) continue;
    const std::span<const uint8_t> file =
        embedded::find(embedded::ditherPatterns(), cacheFileName(mode, plane));
    if (file.size() < kHeaderBytes) continue;
    DitherSet& set = tables.planes[plane];
    set.width = static_cast<uint16_t>(file[6] | file[7] << 8);
    set.height = static_cast<uint16_t>(file[8] | file[9] << 8);
    set.bytesPerLevel = patternBytes(set.width, set.height);
    pointLevels(set, file.data() + kHeaderBytes);
  }
  tables.builtIn = 1;
}

int loadDitherTables(std::unique_ptr<DitherTables>& tables, const std::string& tableDirectory,
                     int mode, int isColor) {
  return loadDitherTables(tables, CacheLookup{tableDirectory, true, {}}, mode, isColor);
}

int loadDitherTables(std::unique_ptr<DitherTables>& tables, const CacheLookup& lookup, int mode,
                     int isColor) {
  try {
    tables = std::make_unique<DitherTables>();
  } catch (const std::bad_alloc&) {
    return -1;
  }
  tables->mode = static_cast<uint8_t>(mode);
  tables->isColor = static_cast<uint8_t>(isColor ? 1 : 0);
  tables->builtIn = 0;
  // All planes from cache files or all from the built-in sets: a job never mixes.
  for (int plane = 0; plane < planeCount(isColor); ++plane) {
    if (loadDitherCacheFile(*tables, lookup, mode, plane) != 0) {
      useBuiltInDither(*tables, mode, isColor);
      break;
    }
  }
  return 0;
}

void freeDitherTables(std::unique_ptr<DitherTables>& tables) {
  tables.reset();
}

namespace {

bool patternBit(const DitherSet& set, int level, uint32_t position) {
  return (set.levels[static_cast<std::size_t>(level)][position / 8] >> (7 - position % 8)) & 1;
}

// Nested, with level 0 empty: each level's dots are a superset of the last's.
bool nestedPatterns(const DitherSet& set) {
  for (uint32_t i = 0; i < set.bytesPerLevel; ++i) {
    if (set.levels[0][i] != 0) return false;
  }
  for (int level = 1; level < 256; ++level) {
    const uint8_t* below = set.levels[static_cast<std::size_t>(level) - 1];
    const uint8_t* here = set.levels[static_cast<std::size_t>(level)];
    for (uint32_t i = 0; i < set.bytesPerLevel; ++i) {
      if (below[i] & ~here[i]) return false;
    }
  }
  return true;
}

// The exposure steps of a 4-bit set whose level 0 is empty and whose levels
// lie bytesPerLevel apart, or none where an exposure is above 15 or falls as
// the level rises.
ExposureSteps exposureSteps(const DitherSet& set) {
  const uint32_t pixels = set.width / 8u;
  const uint32_t positions = pixels * set.height;
  if (pixels == 0 || positions > set.bytesPerLevel) return {};
  const uint8_t* levels = set.levels[0];
  // first[v][pos]: the first level whose exposure at pos is v or more (256:
  // none); the step's threshold is the level before it.
  std::vector<std::array<uint16_t, 16>> first(positions);
  for (uint32_t pos = 0; pos < positions; ++pos) {
    first[pos].fill(256);
    uint32_t before = 0;
    for (uint32_t level = 0; level < 256; ++level) {
      const uint32_t e = levels[std::size_t{level} * set.bytesPerLevel + pos];
      if (e > 15 || e < before) return {};
      for (uint32_t v = before + 1; v <= e; ++v) first[pos][v] = static_cast<uint16_t>(level);
      before = e;
    }
  }
  // Exposures that every position reaches at the same level as the one below
  // join its step; one that no position reaches is no step at all.
  ExposureSteps steps;
  std::array<uint8_t, 16> stepOf{};
  for (uint32_t v = 1; v <= 15; ++v) {
    bool same = v > 1 && steps.count > 0;
    bool reached = false;
    for (uint32_t pos = 0; pos < positions; ++pos) {
      same = same && first[pos][v] == first[pos][v - 1];
      reached = reached || first[pos][v] < 256;
    }
    if (!reached) break;  // nor any exposure above it
    if (same) {
      ++steps.weights[steps.count - 1];
    } else {
      steps.weights[steps.count] = 1;
      stepOf[steps.count++] = static_cast<uint8_t>(v);
    }
  }
  if (steps.count == 0) return {};  // a set that never exposes: looked up
  steps.pixels = pixels;
  steps.lineBytes = pixels + ExposureSteps::kPastEnd;
  try {
    steps.data.resize(std::size_t{set.height} * steps.count * steps.lineBytes);
  } catch (const std::bad_alloc&) {
    return {};
  }
  for (uint32_t row = 0; row < set.height; ++row) {
    for (uint32_t step = 0; step < steps.count; ++step) {
      uint8_t* line = steps.data.data() + (std::size_t{row} * steps.count + step) * steps.lineBytes;
      for (uint32_t i = 0; i < steps.lineBytes; ++i) {
        // The last level below the step: 255 where it is never reached.
        const uint32_t threshold = first[row * pixels + i % pixels][stepOf[step]] - 1u;
        line[i] = static_cast<uint8_t>(threshold ^ 0x80);
      }
    }
  }
  return steps;
}

}  // namespace

void prepareThresholds(DitherTables& tables, uint32_t rowPixels) {
  for (ThresholdLines& t : tables.thresholds) t = {};
  for (ExposureSteps& s : tables.steps) s = {};
  tables.emptyLevel0 = {};
  if (tables.mode & 1) {
    // The fine modes have exposures, not dots: a pixel's is looked up as it is.
    for (int plane = 0; plane < planeCount(tables.isColor); ++plane) {
      const DitherSet& set = tables.planes[static_cast<std::size_t>(plane)];
      if (set.levels[0] == nullptr) continue;
      // The lookup steps from level to level by bytesPerLevel.
      bool contiguous = true;
      for (int level = 1; level < 256; ++level) {
        contiguous = contiguous && set.levels[static_cast<std::size_t>(level)] ==
                                       set.levels[0] + std::size_t{set.bytesPerLevel} * level;
      }
      const bool empty = contiguous && std::all_of(set.levels[0], set.levels[0] + set.bytesPerLevel,
                                                   [](uint8_t b) { return b == 0; });
      tables.emptyLevel0[static_cast<std::size_t>(plane)] = empty;
      if (empty) tables.steps[static_cast<std::size_t>(plane)] = exposureSteps(set);
    }
    return;
  }
  for (int plane = 0; plane < planeCount(tables.isColor); ++plane) {
    const DitherSet& set = tables.planes[static_cast<std::size_t>(plane)];
    if (set.width == 0 || set.height == 0 || set.levels[0] == nullptr || !nestedPatterns(set)) {
      continue;
    }
    ThresholdLines lines;
    lines.lineBytes = rowPixels + 2u * set.width + 16;
    try {
      lines.data.resize(std::size_t{lines.lineBytes} * set.height);
    } catch (const std::bad_alloc&) {
      continue;
    }
    for (uint32_t row = 0; row < set.height; ++row) {
      uint8_t* line = lines.data.data() + std::size_t{row} * lines.lineBytes;
      // The value at a position is the last level without its dot: the dot
      // prints for every level above. Nested levels let a search find it.
      for (uint32_t column = 0; column < set.width; ++column) {
        const uint32_t pos = row * set.width + column;
        int lo = 0, hi = 256;  // the first level with the dot lies in (lo, hi]
        while (hi - lo > 1) {
          const int mid = (lo + hi) / 2;
          (patternBit(set, mid, pos) ? hi : lo) = mid;
        }
        line[column] = static_cast<uint8_t>(hi - 1);
      }
      for (uint32_t filled = set.width; filled < lines.lineBytes; filled *= 2) {
        std::memcpy(line + filled, line, std::min(filled, lines.lineBytes - filled));
      }
    }
    tables.thresholds[static_cast<std::size_t>(plane)] = std::move(lines);
  }
}

}  // namespace qv
