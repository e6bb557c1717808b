// Threshold cache files: the loader's checks, its two lookup paths, its messages,
// and the all-or-nothing rule of loadDitherTables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "halftone/dither_tables.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Builds small cache files byte by byte, puts them in a temporary table directory or in the
// working directory, runs the loader on them and compares its return code, its stderr text and the
// tables it leaves. CacheFileLayout describes one file, makeCacheFile turns it into bytes, and
// expectSetHolds reads the size back from those same bytes to judge the loaded set. CacheFileTest
// drives the one-plane loader; LoadTablesTest reuses its directories for the loader of a whole
// job. The fixtures change the working directory of the process, so these tests cannot share a
// process with others running at the same time.
struct CacheFileLayout {
  uint16_t width = 24;
  uint16_t height = 24;
  char ditherType = '0';
  const char* magic = "QVCD";
  int extraBytes = 0;  // added to (negative: taken from) the right length
  uint8_t seed = 1;    // makes the pattern bytes of different files differ
};

// The header is 10 bytes: magic, type character, one byte 0x5A, then width and height with the low
// byte first. The 256 level patterns follow with no gaps. Width 96 is stored as 0x60 0x00.
std::vector<uint8_t> makeCacheFile(const CacheFileLayout& s) {
  // Rows are not padded; only the pattern as a whole is rounded up to a byte. 5 x 3 is 15 bits,
  // (15 + 7) / 8 = 2 bytes, where padded rows would take 3.
  const std::size_t perLevel = (std::size_t{s.width} * s.height + 7) / 8;
  std::vector<uint8_t> bytes = {
      static_cast<uint8_t>(s.magic[0]),      static_cast<uint8_t>(s.magic[1]),
      static_cast<uint8_t>(s.magic[2]),      static_cast<uint8_t>(s.magic[3]),
      static_cast<uint8_t>(s.ditherType),    0x5A,
      static_cast<uint8_t>(s.width & 0xFF),  static_cast<uint8_t>(s.width >> 8),
      static_cast<uint8_t>(s.height & 0xFF), static_cast<uint8_t>(s.height >> 8)};
  // A negative extraBytes wraps when converted to size_t, but the unsigned sum still comes out
  // right: for a 1 x 1 pattern and -255 it is 10 + 256 - 255 = 11.
  const std::size_t total = 10 + 256 * perLevel + s.extraBytes;
  // i * 7 alone repeats every 256 bytes, so levels that lie a multiple of 256 bytes apart would be
  // equal and a wrong level offset could pass. The i >> 8 term makes neighbouring blocks of 256
  // bytes differ.
  for (std::size_t i = 10; i < total; ++i)
    bytes.push_back(static_cast<uint8_t>(i * 7 + s.seed * 31 + (i >> 8)));
  // Has an effect only if extraBytes takes the total below 10: the loop then adds nothing and the
  // header itself is cut.
  bytes.resize(total);
  return bytes;
}

// Replaces a file of the same name. A failed assertion leaves only this function, since ASSERT
// macros return from the function they stand in; the calling test is marked as failed but runs on.
void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// A table directory and a separate working directory, both empty at the start.
class CacheFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qv-dither-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
    // buffer, and root_ may be set only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "inf" / "lut");
    fs::create_directories(root_ / "cwd");
    // Must be read before the change of directory below, or TearDown would have nowhere outside
    // the temporary tree to return to.
    oldCwd_ = fs::current_path();
    fs::current_path(root_ / "cwd");
    // The closing slash is part of the value: file names are appended to it directly, here and in
    // the expected messages.
    tableDirectory_ = (root_ / "inf" / "lut").string() + "/";
  }
  void TearDown() override {
    // Leave the temporary tree before deleting it; the process would otherwise be left in a
    // directory that no longer exists.
    fs::current_path(oldCwd_);
    fs::remove_all(root_);
  }
  void putInTable(const std::string& name, const std::vector<uint8_t>& bytes) {
    writeFile(tableDirectory_ + name, bytes);
  }
  void putInCwd(const std::string& name, const std::vector<uint8_t>& bytes) {
    writeFile(root_ / "cwd" / name, bytes);
  }
  // Captures stderr around this single call, so err holds the messages of this load only and
  // replaces what an earlier call left there. The two capture calls must stay paired, as
  // googletest allows one stderr capture at a time.
  int load(DitherTables& t, int mode, int plane, std::string& err) {
    testing::internal::CaptureStderr();
    const int rc = loadDitherCacheFile(t, tableDirectory_, mode, plane);
    err = testing::internal::GetCapturedStderr();
    return rc;
  }

  fs::path root_;
  fs::path oldCwd_;
  std::string tableDirectory_;
};

// Works out the expected size from the header bytes, not from the layout, so it needs a file with
// a full header and all 256 levels.
void expectSetHolds(const DitherSet& set, const std::vector<uint8_t>& file) {
  const uint16_t w = static_cast<uint16_t>(file[6] | file[7] << 8);
  const uint16_t h = static_cast<uint16_t>(file[8] | file[9] << 8);
  const uint32_t b = static_cast<uint32_t>((w * h + 7) / 8);
  EXPECT_EQ(set.width, w);
  EXPECT_EQ(set.height, h);
  EXPECT_EQ(set.bytesPerLevel, b);
  ASSERT_NE(set.levels[0], nullptr);
  for (int k = 0; k < 256; ++k) {
    // Level k must start exactly k * b bytes after level 0. Once that holds for all 256 pointers,
    // the single memcmp below covers every level.
    ASSERT_EQ(set.levels[k], set.levels[0] + static_cast<std::size_t>(k) * b) << k;
  }
  EXPECT_EQ(std::memcmp(set.levels[0], file.data() + 10, 256 * b), 0);
}

// Bit 0 of the mode selects the "fine" prefix and bit 1 the "-TS" suffix, so mode 3 has both.
// Planes are numbered in the order K, C, M, Y.
TEST(CacheFileName, NamesEveryModeAndPlane) {
  const char* expected[4][4] = {
      {"0600-k_cache09.bin", "0600-c_cache09.bin", "0600-m_cache09.bin", "0600-y_cache09.bin"},
      {"fine-k_cache09.bin", "fine-c_cache09.bin", "fine-m_cache09.bin", "fine-y_cache09.bin"},
      {"0600-k-TS_cache09.bin", "0600-c-TS_cache09.bin", "0600-m-TS_cache09.bin",
       "0600-y-TS_cache09.bin"},
      {"fine-k-TS_cache09.bin", "fine-c-TS_cache09.bin", "fine-m-TS_cache09.bin",
       "fine-y-TS_cache09.bin"}};
  for (int mode = 0; mode < 4; ++mode) {
    for (int plane = 0; plane < 4; ++plane) {
      EXPECT_STREQ(cacheFileName(mode, plane), expected[mode][plane]);
    }
  }
  EXPECT_STREQ(cacheFileName(4, 0), "");
  EXPECT_STREQ(cacheFileName(0, -1), "");
}

// Worked by hand, to check makeCacheFile itself: 24 x 24 bits are 72 bytes, and 10 + 256 * 72 =
// 18442; 5 x 3 bits are 2 bytes, and 10 + 512 = 522.
TEST(CacheFile, LengthIsHeaderPlus256Patterns) {
  EXPECT_EQ(makeCacheFile({.width = 24, .height = 24}).size(), 18442u);
  EXPECT_EQ(makeCacheFile({.width = 5, .height = 3}).size(), 522u);
}

// truncateTo10 and empty act on the finished bytes, after layout has been applied.
struct FileCase {
  const char* what;
  int mode;
  int plane;
  CacheFileLayout layout;
  bool truncateTo10 = false;  // header only
  bool empty = false;
  const char* message = nullptr;  // the INFO text, %s for the first path; null: success
};

// Each refused case is meant to break one rule, so that its message shows which check fired. Ten
// bytes fail the length check and eleven get as far as the size check. The fine-mode cases of
// width 4 and 7 have exactly the length their header declares; what refuses them is a row of fewer
// than 8 bits, the space of one fine pixel. Types '0' and '1' are accepted in normal and fine
// modes alike.
const FileCase kFileCases[] = {
    {"24x24, 72 bytes per level", 0, kPlaneK, {.width = 24, .height = 24}},
    {"5x3 rounds 15 bits up to 2 bytes", 2, kPlaneC, {.width = 5, .height = 3}},
    {"dither type 1 in a normal mode", 0, kPlaneY, {.ditherType = '1'}},
    {"dither type 0 in a fine mode", 3, kPlaneM, {.width = 96, .height = 12, .ditherType = '0'}},
    {"dither type 1 in a fine mode", 1, kPlaneK, {.width = 96, .height = 12, .ditherType = '1'}},
    {"fine mode, one pixel per pattern row", 1, kPlaneC, {.width = 8, .height = 3}},
    {"a pattern narrower than a fine pixel is fine at 1 bit",
     2,
     kPlaneY,
     {.width = 4, .height = 2}},
    {"header only", 0, kPlaneK, {}, true, false, "incorrect LUT file length! %s\n"},
    {"empty file", 0, kPlaneK, {}, false, true, "incorrect LUT file length! %s\n"},
    {"eleven bytes",
     0,
     kPlaneK,
     {.width = 1, .height = 1, .extraBytes = -255},
     false,
     false,
     "Incorrect Data size in file! %s\n"},
    {"wrong magic",
     0,
     kPlaneC,
     {.magic = "QVCE"},
     false,
     false,
     "The file %s is not a Dither Cache Data file!\n"},
    {"dither type 2",
     1,
     kPlaneM,
     {.width = 96, .height = 12, .ditherType = '2'},
     false,
     false,
     "Read the wrong Dither Type data file! %s\n"},
    {"dither type below 0",
     0,
     kPlaneM,
     {.ditherType = '/'},
     false,
     false,
     "Read the wrong Dither Type data file! %s\n"},
    {"one byte too many",
     0,
     kPlaneK,
     {.extraBytes = 1},
     false,
     false,
     "Incorrect Data size in file! %s\n"},
    {"one byte short",
     3,
     kPlaneY,
     {.width = 48, .height = 12, .extraBytes = -1},
     false,
     false,
     "Incorrect Data size in file! %s\n"},
    {"fine mode, pattern row narrower than a pixel",
     1,
     kPlaneK,
     {.width = 4, .height = 2},
     false,
     false,
     "Incorrect Data size in file! %s\n"},
    {"fine mode, width 7",
     3,
     kPlaneK,
     {.width = 7, .height = 8},
     false,
     false,
     "Incorrect Data size in file! %s\n"},
};

TEST_F(CacheFileTest, ChecksEveryFieldOfTheFile) {
  for (const FileCase& c : kFileCases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = makeCacheFile(c.layout);
    if (c.truncateTo10) bytes.resize(10);
    if (c.empty) bytes.clear();
    const std::string name = cacheFileName(c.mode, c.plane);
    putInTable(name, bytes);
    DitherTables t;
    std::string err;
    const int rc = load(t, c.mode, c.plane, err);
    // Removed before the checks, so a failed check cannot leave the file behind for a later case.
    fs::remove(tableDirectory_ + name);
    if (c.message == nullptr) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(err, "");
      expectSetHolds(t.planes[c.plane], bytes);
      // Loading one plane must leave the other three untouched.
      for (int other = 0; other < 4; ++other) {
        if (other != c.plane) {
          EXPECT_EQ(t.planes[other].levels[0], nullptr);
        }
      }
      continue;
    }
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(t.planes[c.plane].levels[0], nullptr);
    EXPECT_TRUE(t.storage[c.plane].empty());
    std::string expected = std::string("INFO: ") + c.message;
    // Puts the path where the loader prints it. Every message in the table needs its %s: without
    // one, find returns npos and replace throws.
    expected.replace(expected.find("%s"), 2, tableDirectory_ + name);
    EXPECT_EQ(err, expected);
  }
}

// A sparse file whose header declares 16384 x 16384 patterns, with the length
// that matches: 8 GiB of level data. It is refused before any of it is read.
TEST_F(CacheFileTest, HugePatternsAreRefusedBeforeAnythingIsAllocated) {
  // Only the header is wanted, so a tiny valid file is built and cut. Asking makeCacheFile for the
  // real size would build all 8 GiB in memory.
  std::vector<uint8_t> header = makeCacheFile({.width = 8, .height = 8});
  header.resize(10);
  header[6] = header[8] = 0x00;
  header[7] = header[9] = 0x40;  // 16384
  putInCwd("0600-k_cache09.bin", header);
  const fs::path file = root_ / "cwd" / "0600-k_cache09.bin";
  // Growing the file this way writes no data. One level is 16384 * 16384 / 8 bytes, or 32 MiB. The
  // ull suffix matters, as the product before the division is 2^36 and does not fit in 32 bits.
  fs::resize_file(file, 10 + 256ull * 16384 * 16384 / 8);
  DitherTables t;
  std::string err;
  EXPECT_EQ(load(t, 0, kPlaneK, err), -1);
  EXPECT_EQ(err, "INFO: Incorrect Data size in file! " + tableDirectory_ + "0600-k_cache09.bin\n");
  EXPECT_TRUE(t.storage[kPlaneK].empty());
  // The largest screen still taken: 64 MiB of level data.
  std::vector<uint8_t> largest = makeCacheFile({.width = 8, .height = 8});
  largest.resize(10);
  largest[6] = 0x00;
  largest[7] = 0x40;  // 16384 bits
  largest[8] = 0x00;
  largest[9] = 0x01;  // 256 rows: 524288 bytes a level, 128 MiB in all
  putInCwd("0600-c_cache09.bin", largest);
  fs::resize_file(root_ / "cwd" / "0600-c_cache09.bin", 10 + 256ull * 16384 * 256 / 8);
  EXPECT_EQ(load(t, 0, kPlaneC, err), -1);
  EXPECT_NE(err.find("Incorrect Data size"), std::string::npos);
  // The height is now 0x0080, or 128, which halves the level data: 262144 bytes a level, times
  // 256.
  largest[9] = 0x00;
  largest[8] = 0x80;  // 128 rows: exactly 64 MiB
  putInCwd("0600-m_cache09.bin", largest);
  fs::resize_file(root_ / "cwd" / "0600-m_cache09.bin", 10 + 256ull * 16384 * 128 / 8);
  EXPECT_EQ(load(t, 0, kPlaneM, err), 0);
  // Storage holds the level data alone; the 10 header bytes are not counted in it.
  EXPECT_EQ(t.storage[kPlaneM].size(), std::size_t{64} << 20);
}

// With no file in either place the message has the name without a directory, unlike the messages
// about a file's contents, which give the path in the table directory.
TEST_F(CacheFileTest, MissingFileNamesTheBareFileName) {
  DitherTables t;
  std::string err;
  EXPECT_EQ(load(t, 2, kPlaneM, err), -1);
  EXPECT_EQ(err, "INFO: Open LUT file 0600-m-TS_cache09.bin failed!\n");
}

// The failed first lookup must stay silent: err is empty although the table directory has no such
// file.
TEST_F(CacheFileTest, FallsBackToTheWorkingDirectory) {
  const std::vector<uint8_t> file = makeCacheFile({.width = 40, .height = 40, .seed = 9});
  putInCwd("0600-c_cache09.bin", file);
  DitherTables t;
  std::string err;
  EXPECT_EQ(load(t, 0, kPlaneC, err), 0);
  EXPECT_EQ(err, "");
  expectSetHolds(t.planes[kPlaneC], file);
}

// The two files differ in size as well as in seed, so taking the wrong one already shows in the
// width.
TEST_F(CacheFileTest, TableDirectoryComesFirst) {
  const std::vector<uint8_t> inTable = makeCacheFile({.width = 40, .height = 40, .seed = 3});
  const std::vector<uint8_t> inCwd = makeCacheFile({.width = 32, .height = 32, .seed = 4});
  putInTable("0600-y_cache09.bin", inTable);
  putInCwd("0600-y_cache09.bin", inCwd);
  DitherTables t;
  std::string err;
  EXPECT_EQ(load(t, 0, kPlaneY, err), 0);
  expectSetHolds(t.planes[kPlaneY], inTable);
}

// The size message proves that the working directory's file was opened, since a failed lookup
// would have given the "Open LUT file" text.
TEST_F(CacheFileTest, MessagesNameTheFirstPathEvenForTheWorkingDirectoryFile) {
  putInCwd("fine-y_cache09.bin", makeCacheFile({.width = 48, .height = 12, .extraBytes = 3}));
  DitherTables t;
  std::string err;
  EXPECT_EQ(load(t, 1, kPlaneY, err), -1);
  EXPECT_EQ(err, "INFO: Incorrect Data size in file! " + tableDirectory_ + "fine-y_cache09.bin\n");
}

// Built-in sets for the planes of a job, to compare with what the loader left.
void expectBuiltIn(const DitherTables& t, int mode, int isColor) {
  DitherTables builtIn;
  useBuiltInDither(builtIn, mode, isColor);
  EXPECT_EQ(t.builtIn, 1);
  for (int plane = 0; plane < 4; ++plane) {
    SCOPED_TRACE(plane);
    EXPECT_TRUE(t.storage[plane].empty());
    EXPECT_EQ(t.planes[plane].width, builtIn.planes[plane].width);
    EXPECT_EQ(t.planes[plane].height, builtIn.planes[plane].height);
    EXPECT_EQ(t.planes[plane].bytesPerLevel, builtIn.planes[plane].bytesPerLevel);
    // Compares the pointers, not the bytes behind them: both tables must refer to the same
    // built-in data.
    EXPECT_EQ(t.planes[plane].levels, builtIn.planes[plane].levels);
    // A monochrome job has a K set only; its other three planes stay null.
    EXPECT_EQ(t.planes[plane].levels[0] != nullptr, plane == 0 || isColor == 1);
  }
}

class LoadTablesTest : public CacheFileTest {
 protected:
  // Returns 0 for the built-in fallback too, so callers have to look at builtIn and err to learn
  // which sets they got.
  int loadTables(std::unique_ptr<DitherTables>& t, int mode, int isColor, std::string& err) {
    testing::internal::CaptureStderr();
    const int rc = loadDitherTables(t, tableDirectory_, mode, isColor);
    err = testing::internal::GetCapturedStderr();
    return rc;
  }
  // Gives each plane a size that suits the mode; only bit 0 of the mode matters, so modes 0 and 2
  // share sizes. C and M are equally large, which leaves the seed as the one thing that tells
  // their files apart.
  std::vector<uint8_t> validFile(int mode, int plane, uint8_t seed) {
    static const uint16_t kSizes[2][4][2] = {{{24, 24}, {40, 40}, {40, 40}, {32, 32}},
                                             {{96, 12}, {160, 20}, {160, 20}, {48, 12}}};
    const auto& s = kSizes[mode & 1][plane];
    return makeCacheFile({.width = s[0], .height = s[1], .seed = seed});
  }
};

TEST_F(LoadTablesTest, WithoutCacheFilesOneLineAndTheBuiltInSets) {
  for (int mode = 0; mode < 4; ++mode) {
    for (int isColor = 0; isColor < 2; ++isColor) {
      SCOPED_TRACE(mode * 2 + isColor);
      std::unique_ptr<DitherTables> t;
      std::string err;
      EXPECT_EQ(loadTables(t, mode, isColor, err), 0);
      ASSERT_NE(t, nullptr);
      // One line even for a colour job: loading stops at K, the first plane, and does not report
      // the other three.
      EXPECT_EQ(err,
                std::string("INFO: Open LUT file ") + cacheFileName(mode, kPlaneK) + " failed!\n");
      EXPECT_EQ(t->mode, mode);
      EXPECT_EQ(t->isColor, isColor);
      expectBuiltIn(*t, mode, isColor);
    }
  }
}

TEST_F(LoadTablesTest, AllFourFilesAreUsed) {
  std::vector<uint8_t> files[4];
  for (int plane = 0; plane < 4; ++plane) {
    files[plane] = validFile(3, plane, static_cast<uint8_t>(plane + 1));
    putInTable(cacheFileName(3, plane), files[plane]);
  }
  std::unique_ptr<DitherTables> t;
  std::string err;
  EXPECT_EQ(loadTables(t, 3, 1, err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(t->builtIn, 0);
  EXPECT_EQ(t->mode, 3);
  EXPECT_EQ(t->isColor, 1);
  for (int plane = 0; plane < 4; ++plane) expectSetHolds(t->planes[plane], files[plane]);
  freeDitherTables(t);
  EXPECT_EQ(t, nullptr);
  // Freeing an already empty pointer must do nothing.
  freeDitherTables(t);  // nothing to release
  EXPECT_EQ(t, nullptr);
}

// K and C load before M is found missing, and both must be dropped again. expectBuiltIn checks
// this through the empty storage of all planes.
TEST_F(LoadTablesTest, AMissingPlaneMeansBuiltInSetsForAllPlanes) {
  putInTable(cacheFileName(0, kPlaneK), validFile(0, kPlaneK, 1));
  putInTable(cacheFileName(0, kPlaneC), validFile(0, kPlaneC, 2));
  putInTable(cacheFileName(0, kPlaneY), validFile(0, kPlaneY, 4));
  std::unique_ptr<DitherTables> t;
  std::string err;
  EXPECT_EQ(loadTables(t, 0, 1, err), 0);
  EXPECT_EQ(err, "INFO: Open LUT file 0600-m_cache09.bin failed!\n");
  expectBuiltIn(*t, 0, 1);
}

// The bad file is the last one tried, so three good planes are already loaded when the magic,
// which is case-sensitive, fails.
TEST_F(LoadTablesTest, ABadLaterPlaneMeansBuiltInSetsForAllPlanes) {
  putInTable(cacheFileName(1, kPlaneK), validFile(1, kPlaneK, 1));
  putInTable(cacheFileName(1, kPlaneC), validFile(1, kPlaneC, 2));
  putInTable(cacheFileName(1, kPlaneM), validFile(1, kPlaneM, 3));
  putInTable(cacheFileName(1, kPlaneY),
             makeCacheFile({.width = 48, .height = 12, .magic = "qvcd"}));
  std::unique_ptr<DitherTables> t;
  std::string err;
  EXPECT_EQ(loadTables(t, 1, 1, err), 0);
  EXPECT_EQ(err, "INFO: The file " + tableDirectory_ +
                     "fine-y_cache09.bin is not a Dither Cache Data file!\n");
  expectBuiltIn(*t, 1, 1);
}

TEST_F(LoadTablesTest, MonochromeTriesOnlyTheKFile) {
  const std::vector<uint8_t> k = validFile(2, kPlaneK, 5);
  putInTable(cacheFileName(2, kPlaneK), k);
  // A trap: had this file been opened, its type '7' would have left a message and forced the
  // built-in sets.
  putInTable(cacheFileName(2, kPlaneC), makeCacheFile({.ditherType = '7'}));
  std::unique_ptr<DitherTables> t;
  std::string err;
  EXPECT_EQ(loadTables(t, 2, 0, err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(t->builtIn, 0);
  EXPECT_EQ(t->isColor, 0);
  expectSetHolds(t->planes[kPlaneK], k);
  for (int plane = 1; plane < 4; ++plane) EXPECT_EQ(t->planes[plane].levels[0], nullptr);
}

// The valid C, M and Y files must not be used in place of K, nor show up in the result.
TEST_F(LoadTablesTest, MonochromeWithoutItsKFileUsesTheBuiltInK) {
  for (int plane = 1; plane < 4; ++plane)
    putInTable(cacheFileName(0, plane), validFile(0, plane, static_cast<uint8_t>(plane)));
  std::unique_ptr<DitherTables> t;
  std::string err;
  EXPECT_EQ(loadTables(t, 0, 0, err), 0);
  EXPECT_EQ(err, "INFO: Open LUT file 0600-k_cache09.bin failed!\n");
  expectBuiltIn(*t, 0, 0);
}

}  // namespace
}  // namespace qv
