#pragma once
// The level patterns of a job: per plane, one dot pattern for every level 0..255,
// either the built-in sets of the dither mode or the threshold cache files
// installed for the printer model.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "planes.h"

namespace qv {

// The 256 patterns of one plane. A pattern is width x height bits, row after row
// with no gap, most significant bit first. At the fine resolution every byte is
// one pixel's exposure, so a pattern row holds width / 8 pixels.
struct DitherSet {
  uint16_t width = 0;          // pattern row length in bits
  uint16_t height = 0;         // pattern rows
  uint32_t bytesPerLevel = 0;  // ceil(width * height / 8)
  std::array<const uint8_t*, 256> levels{};
};

// A plane's 1-bit patterns as a threshold matrix, where they are nested (a dot
// of a level is a dot of every higher one) and level 0 is empty, as the built-in
// patterns are: the dot at a position prints for levels above its value. Every
// pattern row is laid out from each phase, repeated for a whole image row, so
// that a row of pixels meets its thresholds in one straight line.
struct ThresholdLines {
  uint32_t lineBytes = 0;     // a line: the pattern row repeated past rowPixels + width
  std::vector<uint8_t> data;  // height lines, one per pattern row
  bool usable() const { return lineBytes != 0; }
  // Thresholds of pattern row `row` from column phase `phase` on.
  const uint8_t* line(uint32_t row, uint32_t phase) const {
    return data.data() + std::size_t{row} * lineBytes + phase;
  }
};

// A plane's 4-bit patterns as exposure steps, where level 0 exposes nothing
// and no position's exposure falls as the level rises, as in the built-in
// sets: the exposure at a position is then the sum of the weights of the steps
// whose threshold its level exceeds. A step is a run of exposures 1..15 whose
// thresholds (the last level below them) agree at every position; exposures 0,
// 2, 4, ..., 14, 15 make eight steps, seven of weight 2 and one of weight 1.
struct ExposureSteps {
  uint32_t count = 0;      // steps; 0: the plane is looked up
  uint32_t pixels = 0;     // of a pattern row
  uint32_t lineBytes = 0;  // a pattern row's thresholds from phase 0, past its end by kPastEnd
  std::array<uint8_t, 15> weights{};
  // Per pattern row, per step: a line of thresholds, each stored as t ^ 0x80
  // so that a signed byte comparison tells a level above it.
  std::vector<uint8_t> data;
  static constexpr uint32_t kPastEnd = 32;
  bool usable() const { return count != 0; }
  const uint8_t* line(uint32_t row, uint32_t step) const {
    return data.data() + (std::size_t{row} * count + step) * lineBytes;
  }
};

struct DitherTables {
  uint8_t mode = 0;                   // 0 normal, 1 fine, 2 normal toner save, 3 fine toner save
  uint8_t isColor = 0;                // 1: four planes; 0: the K plane only
  uint8_t builtIn = 0;                // 1 when the planes point at the built-in sets
  std::array<DitherSet, 4> planes{};  // K, C, M, Y
  // Pattern blocks read from cache files; empty while the built-in sets are used.
  std::array<std::vector<uint8_t>, 4> storage{};
  std::array<ThresholdLines, 4> thresholds{};  // by plane; unusable where not nested
  std::array<bool, 4> emptyLevel0{};           // by plane, 4-bit sets: level 0 exposes nothing
  std::array<ExposureSteps, 4> steps{};        // by plane, 4-bit sets; unusable where not monotone
};

// Makes the threshold lines of the 1-bit planes whose patterns allow them, for
// rows of up to rowPixels pixels, and notes the 4-bit planes whose level 0 is
// empty and makes the exposure steps of those that allow them; other planes
// keep the run-by-run lookup. An allocation that fails leaves no lines.
void prepareThresholds(DitherTables& tables, uint32_t rowPixels);

// The level data of one plane's cache file is at most this large.
inline constexpr uint64_t kMaxPatternBytes = uint64_t{64} << 20;

// Where a job looks for its cache files, and where its notices about them go.
struct CacheLookup {
  std::string folder;  // the model's table folder; ends with "/"
  // After the folder, the working directory too, as ppmtoqvpdl looks; a
  // front end run by a spooler looks in the folder alone.
  bool workingDirectory = true;
  // A file missing or unusable is a recoverable notice (the built-in sets
  // print): an "INFO: " line on standard error, or, when given, this call
  // with the notice's text alone.
  std::function<void(const std::string&)> notice;
};

// Creates the job's tables: the cache files of the mode for every plane, or the
// built-in sets for every plane when any of them fails. 0, or -1 when the record
// cannot be allocated.
int loadDitherTables(std::unique_ptr<DitherTables>& tables, const CacheLookup& lookup, int mode,
                     int isColor);
int loadDitherTables(std::unique_ptr<DitherTables>& tables, const std::string& tableDirectory,
                     int mode, int isColor);
void freeDitherTables(std::unique_ptr<DitherTables>& tables);
// Reads one plane's cache file, from the folder or else from the working
// directory. 0, or -1 after one notice.
int loadDitherCacheFile(DitherTables& tables, const CacheLookup& lookup, int mode, int plane);
int loadDitherCacheFile(DitherTables& tables, const std::string& tableDirectory, int mode,
                        int plane);
void useBuiltInDither(DitherTables& tables, int mode, int isColor);
// The cache file of a mode and plane; "" outside modes 0..3 and planes 0..3.
const char* cacheFileName(int mode, int plane);

}  // namespace qv
