// The built-in level patterns: the figures the job format fixes, the properties a
// good screen needs, the generated files themselves, and their checksums.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/checksum.h"
#include "halftone/dither_tables.h"

namespace qv {
namespace {

// Checks the built-in sets in memory against a table of fixed figures and against rules of tone
// and dot shape, then checks that the generated files hold the same bytes. BuiltInSet fetches one
// mode and plane for each test; NormalSet and FineSet narrow it to the modes whose patterns are
// read as bits or as bytes. The file tests depend on the loader too, so a failure there alone
// points to the files or the loading, not to the patterns.
struct Figures {
  uint16_t width;   // bits
  uint16_t height;  // rows
  uint32_t bytesPerLevel;
  int full;  // dots (normal modes) or exposure sum (fine modes) of level 255
  int dots;  // dots of the screen in one pattern (design of the generator)
};

// [mode][plane], planes K, C, M, Y.
const Figures kFigures[4][4] = {
    {{24, 24, 72, 576, 32},
     {40, 40, 200, 1600, 40},
     {40, 40, 200, 1600, 40},
     {32, 32, 128, 1024, 64}},
    {{96, 12, 144, 2160, 8},
     {160, 20, 400, 6000, 10},
     {160, 20, 400, 6000, 10},
     {48, 12, 72, 1080, 2}},
    {{24, 24, 72, 360, 32}, {40, 40, 200, 795, 40}, {40, 40, 200, 870, 40}, {32, 32, 128, 648, 64}},
    {{96, 12, 144, 1256, 8},
     {160, 20, 400, 3320, 10},
     {160, 20, 400, 3400, 10},
     {48, 12, 72, 552, 2}},
};

// Pixels run from the highest bit of each byte downwards: pixel 10 is in p[1], shifted right by 7
// - 2 = 5. Callers pass y * width + x, as rows follow each other without padding.
bool bitAt(const uint8_t* p, int i) {
  return (p[i >> 3] >> (7 - (i & 7))) & 1;
}

int dotCount(const uint8_t* p, uint32_t bytes) {
  int n = 0;
  for (uint32_t i = 0; i < bytes; ++i) n += __builtin_popcount(p[i]);
  return n;
}

// The parameter is (mode, plane). Tables are always set up for colour, because a monochrome job
// would leave planes 1 to 3 null. set_ points into tables_ and is valid only as long as the
// fixture.
class BuiltInSet : public ::testing::TestWithParam<std::pair<int, int>> {
 protected:
  void SetUp() override {
    mode_ = GetParam().first;
    plane_ = GetParam().second;
    useBuiltInDither(tables_, mode_, 1);
    set_ = &tables_.planes[plane_];
    fig_ = kFigures[mode_][plane_];
  }
  int mode_ = 0, plane_ = 0;
  DitherTables tables_;
  const DitherSet* set_ = nullptr;
  Figures fig_{};
};

// The 1-bit sets of modes 0 and 2, and the 4-bit sets of modes 1 and 3.
class NormalSet : public BuiltInSet {};
// In these sets a pixel takes a whole byte with a value from 0 to 15, so a width of 96 bits means
// 12 pixels. Full exposure of the 12 x 12 K pattern is 144 * 15 = 2160.
class FineSet : public BuiltInSet {};

TEST_P(BuiltInSet, HasTheFixedSize) {
  EXPECT_EQ(tables_.builtIn, 1);
  EXPECT_EQ(set_->width, fig_.width);
  EXPECT_EQ(set_->height, fig_.height);
  EXPECT_EQ(set_->bytesPerLevel, fig_.bytesPerLevel);
  for (int k = 0; k < 256; ++k)
    ASSERT_EQ(set_->levels[k], set_->levels[0] + k * fig_.bytesPerLevel);
}

TEST_P(BuiltInSet, LevelZeroIsEmpty) {
  for (uint32_t i = 0; i < set_->bytesPerLevel; ++i) ASSERT_EQ(set_->levels[0][i], 0) << i;
}

TEST_P(BuiltInSet, ToneGrowsEvenlyToTheFixedLevel255) {
  const bool fine = mode_ & 1;
  int previous = 0;
  for (int level = 0; level < 256; ++level) {
    const uint8_t* p = set_->levels[level];
    int tone = 0;
    if (fine) {
      for (uint32_t i = 0; i < set_->bytesPerLevel; ++i) tone += p[i];
    } else {
      tone = dotCount(p, set_->bytesPerLevel);
    }
    ASSERT_GE(tone, previous) << level;
    // Within one step of the straight line (a step is 1 dot, or 2 of exposure).
    const double line = level * fig_.full / 255.0;
    // For K in mode 0, level 100 lies at 100 * 576 / 255 = 225.9, so 225 or 226 dots pass. In mode
    // 1 it lies at 847.1, and sums from 846 to 849 pass.
    ASSERT_LE(std::abs(tone - line), fine ? 2.0 : 1.0) << level;
    previous = tone;
  }
  EXPECT_EQ(previous, fig_.full);
}

// A pixel printed at one level stays printed at all higher ones. lower & ~upper keeps just the
// bits that got lost: 0x30 followed by 0x10 would leave 0x20. The tone test cannot see this, as it
// compares only totals.
TEST_P(NormalSet, LevelsAreNested) {
  for (int level = 1; level < 256; ++level) {
    const uint8_t* lower = set_->levels[level - 1];
    const uint8_t* upper = set_->levels[level];
    for (uint32_t i = 0; i < set_->bytesPerLevel; ++i)
      ASSERT_EQ(lower[i] & ~upper[i], 0) << "level " << level << " byte " << i;
  }
}

TEST_P(NormalSet, DotsAreClustered) {
  // Once every dot has two pixels and until the dots touch, no printed pixel
  // stands alone: each has a printed neighbour.
  const int w = set_->width, h = set_->height;
  for (int level = 1; level < 256; ++level) {
    const uint8_t* p = set_->levels[level];
    const int count = dotCount(p, set_->bytesPerLevel);
    // Skips levels where the rule need not hold. For K in mode 0, with 32 dots in 576 pixels,
    // counts from 64 to 230 are checked.
    if (count < 2 * fig_.dots || count > w * h * 4 / 10) continue;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (!bitAt(p, y * w + x)) continue;
        bool neighbour = false;
        // The pattern is laid edge to edge, so neighbours are looked up across its borders. Adding
        // h and w before the remainder keeps the index from going negative: row 0 with dy = -1
        // gives row h - 1.
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if ((dx || dy) && bitAt(p, ((y + dy + h) % h) * w + (x + dx + w) % w)) neighbour = true;
        ASSERT_TRUE(neighbour) << "level " << level << " at " << x << "," << y;
      }
    }
  }
}

TEST_P(FineSet, DotsGrowOneEdgePixelAtATime) {
  const uint32_t pixels = set_->bytesPerLevel;
  for (int level = 0; level < 256; ++level) {
    const uint8_t* p = set_->levels[level];
    int partial = 0;
    for (uint32_t i = 0; i < pixels; ++i) {
      const uint8_t v = p[i];
      // A pixel grows in steps of 2 up to 14 and then goes to 15, so 13 or 16 would be an error.
      ASSERT_TRUE(v == 15 || (v % 2 == 0 && v <= 14)) << "level " << level << " value " << int(v);
      if (v != 0 && v != 15) ++partial;
      if (level > 0) {
        ASSERT_GE(v, set_->levels[level - 1][i]) << "level " << level << " pixel " << i;
      }
    }
    // At most one partly exposed pixel for each dot of the screen: no more than 8 in the K
    // pattern.
    ASSERT_LE(partial, fig_.dots) << level;
  }
  // Only mode 1 ends fully exposed. Mode 3 stops lower, for K at a sum of 1256 out of 2160.
  if (mode_ == 1) {
    for (uint32_t i = 0; i < pixels; ++i) ASSERT_EQ(set_->levels[255][i], 15);
  }
}

TEST(BuiltInScreens, NormalKScreenRepeatsEverySixPixels) {
  // At levels where all 32 dots of the supercell have the same size the pattern
  // shows the bare screen.
  DitherTables t;
  useBuiltInDither(t, 0, 0);
  const DitherSet& k = t.planes[kPlaneK];
  // These are one and two thirds of 255, giving 192 and 384 printed pixels, or 6 and 12 for each
  // of the 32 dots. Other levels may have dots of unequal size, which would break the repeat.
  for (int level : {85, 170}) {
    const uint8_t* p = k.levels[level];
    EXPECT_EQ(dotCount(p, k.bytesPerLevel), level * 576 / 255);
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 24; ++x) {
        ASSERT_EQ(bitAt(p, y * 24 + x), bitAt(p, y * 24 + (x + 6) % 24)) << level;
        ASSERT_EQ(bitAt(p, y * 24 + x), bitAt(p, ((y + 6) % 24) * 24 + x)) << level;
      }
    }
  }
}

TEST(BuiltInScreens, MonochromeFillsOnlyK) {
  DitherTables t;
  useBuiltInDither(t, 1, 0);
  EXPECT_EQ(t.mode, 1);
  EXPECT_EQ(t.isColor, 0);
  EXPECT_EQ(t.builtIn, 1);
  EXPECT_EQ(t.planes[kPlaneK].width, 96);
  for (int plane = 1; plane < 4; ++plane) EXPECT_EQ(t.planes[plane].levels[0], nullptr);
}

std::vector<std::pair<int, int>> setsOf(std::vector<int> modes) {
  std::vector<std::pair<int, int>> v;
  for (int mode : modes)
    for (int plane = 0; plane < 4; ++plane) v.push_back({mode, plane});
  return v;
}

// googletest accepts only letters, digits and underscores here, and names must be unique within a
// suite. Mode 2, plane 3 becomes mode2_Y.
std::string setName(const ::testing::TestParamInfo<std::pair<int, int>>& info) {
  return "mode" + std::to_string(info.param.first) + "_" + "KCMY"[info.param.second];
}

// Tests written for BuiltInSet run for this suite only; the derived fixtures inherit its setup,
// not its tests.
INSTANTIATE_TEST_SUITE_P(EveryModeAndPlane, BuiltInSet, ::testing::ValuesIn(setsOf({0, 1, 2, 3})),
                         setName);
INSTANTIATE_TEST_SUITE_P(NormalModes, NormalSet, ::testing::ValuesIn(setsOf({0, 2})), setName);
INSTANTIATE_TEST_SUITE_P(FineModes, FineSet, ::testing::ValuesIn(setsOf({1, 3})), setName);

// The generated files in the build tree.
std::vector<uint8_t> readGenerated(const std::string& name) {
  // A file that cannot be opened gives an empty vector and no error, so callers must check the
  // size before they index into it.
  std::ifstream in(std::string(QV_DATA_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(GeneratedFiles, AreCacheFilesOfTheirMode) {
  for (int mode = 0; mode < 4; ++mode) {
    for (int plane = 0; plane < 4; ++plane) {
      SCOPED_TRACE(cacheFileName(mode, plane));
      const std::vector<uint8_t> f = readGenerated(cacheFileName(mode, plane));
      const Figures& fig = kFigures[mode][plane];
      ASSERT_EQ(f.size(), 10 + 256 * fig.bytesPerLevel);
      EXPECT_EQ(std::memcmp(f.data(), "QVCD", 4), 0);
      EXPECT_EQ(f[4], (mode & 1) ? '1' : '0');
      EXPECT_EQ(f[6] | f[7] << 8, fig.width);
      EXPECT_EQ(f[8] | f[9] << 8, fig.height);
    }
  }
}

TEST(GeneratedFiles, LoadToTheBuiltInSets) {
  const std::string dir = std::string(QV_DATA_DIR) + "/";
  for (int mode = 0; mode < 4; ++mode) {
    DitherTables builtIn;
    useBuiltInDither(builtIn, mode, 1);
    for (int plane = 0; plane < 4; ++plane) {
      SCOPED_TRACE(cacheFileName(mode, plane));
      DitherTables loaded;
      testing::internal::CaptureStderr();
      ASSERT_EQ(loadDitherCacheFile(loaded, dir, mode, plane), 0);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      const DitherSet& a = loaded.planes[plane];
      const DitherSet& b = builtIn.planes[plane];
      EXPECT_EQ(a.width, b.width);
      EXPECT_EQ(a.height, b.height);
      ASSERT_EQ(a.bytesPerLevel, b.bytesPerLevel);
      // Different addresses with equal bytes show that the data came from the file and is not the
      // built-in set itself.
      EXPECT_NE(a.levels[0], b.levels[0]);
      EXPECT_EQ(std::memcmp(a.levels[0], b.levels[0], 256 * a.bytesPerLevel), 0);
    }
    std::unique_ptr<DitherTables> t;
    testing::internal::CaptureStderr();
    ASSERT_EQ(loadDitherTables(t, dir, mode, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The return code is 0 for the fallback as well; this is what proves that all four files were
    // taken.
    EXPECT_EQ(t->builtIn, 0);
  }
}

// The sums cover whole files, header included, so any change to the patterns or the header shows
// up here. A failure prints the new sum in hex, ready to compare with the pinned one.
TEST(GeneratedFiles, ChecksumsArePinned) {
  const std::pair<const char*, uint64_t> kPinned[] = {
      {"0600-k_cache09.bin", 0xf22cb601a2c6bf27ull},
      {"0600-c_cache09.bin", 0x4ca531d95cc3cb51ull},
      {"0600-m_cache09.bin", 0xc8fcdef96da8f7dcull},
      {"0600-y_cache09.bin", 0x9abd6ad94029b951ull},
      {"fine-k_cache09.bin", 0x845468cc85a6042dull},
      {"fine-c_cache09.bin", 0xd8afddb255bba8d2ull},
      {"fine-m_cache09.bin", 0x63656988a5f237dcull},
      {"fine-y_cache09.bin", 0x357e8ffe1cc0ed4dull},
      {"0600-k-TS_cache09.bin", 0x125327e365498d66ull},
      {"0600-c-TS_cache09.bin", 0x9fb2e6ca2841b26full},
      {"0600-m-TS_cache09.bin", 0x45481cbb63758841ull},
      {"0600-y-TS_cache09.bin", 0x77ff4b0f4850a121ull},
      {"fine-k-TS_cache09.bin", 0x112b5c20e9946ddbull},
      {"fine-c-TS_cache09.bin", 0xa88565a30118b45bull},
      {"fine-m-TS_cache09.bin", 0x1986ac2dda5119ecull},
      {"fine-y-TS_cache09.bin", 0x5f6b35cf070b5f88ull},
  };
  for (const auto& [name, sum] : kPinned) {
    const std::vector<uint8_t> f = readGenerated(name);
    ASSERT_FALSE(f.empty()) << name;
    EXPECT_EQ(test::fnv1a(f), sum) << name << std::hex << " 0x" << test::fnv1a(f);
  }
}

}  // namespace
}  // namespace qv
