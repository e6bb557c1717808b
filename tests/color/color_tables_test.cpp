// Properties of every built-in colour table and grey curve: the fixed values, the
// block format, smoothness, and the relation of the paper-class variants.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/checksum.h"
#include "table_access.h"

namespace qv {
namespace {

using test::Entry;
using test::le16;
using test::le32;
using test::tableFile;
using test::TableView;

// The colour matching a table belongs to. It decides the table kind, version and matching name
// expected in the header, and which grey axis the table must follow.
enum class Family { Normal, Vivid, None };
// Any marks the None tables, which have no variant per paper. Normal and Vivid have one table for
// each of the other three values.
enum class Paper { Plain, Glossy, TonerSave, Any };

struct TableInfo {
  const char* name;
  Family family;
  // When set, points with equal r, g and b must use black ink alone, and the header and
  // description must say so too.
  bool improveGray;
  Paper paper;
  // Expected inks at grid point (0,0,0), in the order C, M, Y, K.
  Entry black;
};

// Two matchings times two grey settings times three papers give twelve tables, and None adds two.
// The two grey curves are no colour grids, so they are absent here and the tests name them
// separately.
const TableInfo kColorTables[] = {
    {"ct-normal-gray-off-tonersave.bin",
     Family::Normal,
     false,
     Paper::TonerSave,
     {83, 55, 65, 255}},
    {"ct-normal-gray-off-glossy.bin", Family::Normal, false, Paper::Glossy, {86, 57, 60, 255}},
    {"ct-normal-gray-off-plain.bin", Family::Normal, false, Paper::Plain, {83, 55, 65, 255}},
    {"ct-normal-gray-on-tonersave.bin", Family::Normal, true, Paper::TonerSave, {0, 0, 0, 254}},
    {"ct-normal-gray-on-glossy.bin", Family::Normal, true, Paper::Glossy, {0, 0, 0, 254}},
    {"ct-normal-gray-on-plain.bin", Family::Normal, true, Paper::Plain, {0, 0, 0, 254}},
    {"ct-vivid-gray-off-tonersave.bin", Family::Vivid, false, Paper::TonerSave, {83, 55, 65, 255}},
    {"ct-vivid-gray-off-glossy.bin", Family::Vivid, false, Paper::Glossy, {86, 57, 60, 255}},
    {"ct-vivid-gray-off-plain.bin", Family::Vivid, false, Paper::Plain, {83, 55, 65, 255}},
    {"ct-vivid-gray-on-tonersave.bin", Family::Vivid, true, Paper::TonerSave, {0, 0, 0, 254}},
    {"ct-vivid-gray-on-glossy.bin", Family::Vivid, true, Paper::Glossy, {0, 0, 0, 254}},
    {"ct-vivid-gray-on-plain.bin", Family::Vivid, true, Paper::Plain, {0, 0, 0, 254}},
    {"ct-none-gray-off.bin", Family::None, false, Paper::Any, {45, 34, 40, 255}},
    {"ct-none-gray-on.bin", Family::None, true, Paper::Any, {0, 0, 0, 255}},
};

TableView view(const char* name) {
  const auto bytes = tableFile(name);
  // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions returning
  // void. An empty table is reported by name and the caller carries on.
  EXPECT_FALSE(bytes.empty()) << name;
  return TableView{bytes};
}

// --- block format ----------------------------------------------------------------

struct HeaderCase {
  const char* name;
  int versionMajor, versionMinor, fineClass, improveGray, tableKind;
  const char* version;
  const char* matching;
  // Bytes after the description. A colour table has 17 * 17 * 17 = 4913 entries of four 16-bit
  // inks, so 4913 * 8 = 39304. A grey curve has 256 single bytes.
  std::size_t dataBytes;
};

// Builds one expected header per file and checks the binary fields first, then the same facts
// again as words in the description, so the two cannot drift apart.
TEST(ColorTables, HeadersAndDescriptions) {
  std::vector<HeaderCase> cases;
  for (const TableInfo& t : kColorTables) {
    const bool none = t.family == Family::None;
    // The initialiser is positional and must follow the field order of HeaderCase. Several
    // neighbouring fields are plain ints, so swapping two of them would still compile.
    cases.push_back({t.name, none ? 0 : 1, none ? 11 : 0, 0, t.improveGray,
                     none                        ? 7
                     : t.family == Family::Vivid ? 3
                                                 : 1,
                     none ? "Ver0.11" : "Ver1.00",
                     none                        ? "None (Table Type)"
                     : t.family == Family::Vivid ? "Vivid"
                                                 : "Normal",
                     39304});
  }
  cases.push_back({"ct-curve-normal.bin", 0, 30, 0, 0, 5, "Ver0.30", "None (Mono)", 256});
  cases.push_back({"ct-curve-fine.bin", 0, 30, 1, 0, 5, "Ver0.30", "None (Mono)", 256});

  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto b = tableFile(c.name);
    // The header fills bytes 0 to 31 and the description starts at 32, so at least 33 bytes must
    // exist before anything is read through p.
    ASSERT_GT(b.size(), 32u);
    const uint8_t* p = b.data();
    EXPECT_EQ(le32(p), 32u);
    EXPECT_EQ(le32(p + 8), 32u);
    // Read as a C string, so the description must end in a NUL inside the block.
    const std::string description(reinterpret_cast<const char*>(p + 32));
    // The word at offset 4 is where the data starts: header, text and NUL with no padding. A
    // description of 50 characters puts the data at 32 + 50 + 1 = 83, so the data may begin at an
    // odd offset.
    EXPECT_EQ(le32(p + 4), 32 + description.size() + 1);
    // The data runs exactly to the end of the file; trailing bytes would fail here.
    EXPECT_EQ(b.size(), le32(p + 4) + c.dataBytes);
    EXPECT_EQ(le16(p + 12), c.versionMajor);
    EXPECT_EQ(le16(p + 14), c.versionMinor);
    EXPECT_EQ(le16(p + 16), c.fineClass);
    EXPECT_EQ(le16(p + 18), c.improveGray);
    EXPECT_EQ(le16(p + 20), c.tableKind);
    // From here to the end of the header the values are the same in all sixteen files, the grey
    // curves included, so they are not part of HeaderCase.
    EXPECT_EQ(p[22], 2);
    EXPECT_EQ(p[23], 1);
    EXPECT_EQ(le16(p + 24), 17);
    EXPECT_EQ(le16(p + 26), 8);
    EXPECT_EQ(le16(p + 28), 1000);
    EXPECT_EQ(le16(p + 30), 1000);

    // family word, resolution class, ImpGray, version, (date), matching name
    std::istringstream words(description);
    std::string family, resolution, gray, version, date;
    words >> family >> resolution >> gray >> version >> date;
    std::string matching;
    // The matching name may contain blanks, as in "None (Table Type)", so it takes the rest of the
    // text instead of one more word. Skipping white space first keeps the separating blank out of
    // it.
    std::getline(words >> std::ws, matching);
    // The family word only has to be present; its text is not compared.
    EXPECT_FALSE(family.empty());
    EXPECT_EQ(resolution, c.fineClass ? "Fine" : "600dpi");
    EXPECT_EQ(gray, c.improveGray ? "ImpGray=ON" : "ImpGray=OFF");
    EXPECT_EQ(version, c.version);
    // Room for two brackets and at least one character between them. It also stops the test before
    // front() and back() are called on an empty string, which would be undefined.
    ASSERT_GE(date.size(), 3u);
    EXPECT_EQ(date.front(), '(');
    EXPECT_EQ(date.back(), ')');
    EXPECT_EQ(matching, c.matching);
  }
}

TEST(ColorTables, GrayCurvesAreTheIdentity) {
  for (const char* name : {"ct-curve-normal.bin", "ct-curve-fine.bin"}) {
    const auto b = tableFile(name);
    ASSERT_FALSE(b.empty());
    // The descriptions differ in length from file to file, so the data is found through the offset
    // in the header and not at a fixed place.
    const uint8_t* data = b.data() + le32(b.data() + 4);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(data[i], i) << name;
  }
}

// --- fixed values ----------------------------------------------------------------

TEST(ColorTables, WhiteBlackAndRange) {
  for (const TableInfo& t : kColorTables) {
    SCOPED_TRACE(t.name);
    const TableView v = view(t.name);
    EXPECT_EQ(v.at(16, 16, 16), (Entry{0, 0, 0, 0}));
    EXPECT_EQ(v.at(0, 0, 0), t.black);
    for (int i = 0; i < 4913; ++i) {
      // Inks are stored in 16 bits but must fit in a byte. The fatal assertion ends the test at
      // the first bad value instead of reporting thousands.
      for (int x : v.entry(i)) ASSERT_LE(x, 255) << "entry " << i;
    }
  }
}

// One grid point, with each coordinate from 0 (dark) to 16 (full), and the inks expected there
// from six tables. Off and On refer to improve grey.
struct TellingRow {
  int r, g, b;
  Entry normalOff, normalOn, vividOff, vividOn, noneOff, noneOn;
};

// Covers six saturated corners of the cube and the middle grey. In the corners the improve grey
// setting changes nothing; at (8,8,8) it turns {85, 60, 71, 11} into {0, 0, 0, 81} in the Normal
// and Vivid tables.
TEST(ColorTables, TellingRowsOfThePlainTables) {
  const TellingRow rows[] = {
      {16,
       0,
       0,
       {0, 205, 205, 0},
       {0, 205, 205, 0},
       {0, 225, 225, 0},
       {0, 225, 225, 0},
       {0, 255, 255, 0},
       {0, 255, 255, 0}},
      {0,
       16,
       0,
       {165, 0, 240, 0},
       {165, 0, 240, 0},
       {180, 0, 255, 0},
       {180, 0, 255, 0},
       {255, 0, 255, 0},
       {255, 0, 255, 0}},
      {0,
       0,
       16,
       {255, 95, 0, 0},
       {255, 95, 0, 0},
       {255, 110, 0, 0},
       {255, 110, 0, 0},
       {255, 255, 0, 0},
       {255, 255, 0, 0}},
      {0,
       16,
       16,
       {200, 0, 15, 0},
       {200, 0, 15, 0},
       {235, 0, 0, 0},
       {235, 0, 0, 0},
       {255, 0, 0, 0},
       {255, 0, 0, 0}},
      {8,
       8,
       8,
       {85, 60, 71, 11},
       {0, 0, 0, 81},
       {85, 60, 71, 11},
       {0, 0, 0, 81},
       {80, 56, 63, 15},
       {0, 0, 0, 128}},
      {16,
       0,
       16,
       {15, 255, 0, 0},
       {15, 255, 0, 0},
       {0, 255, 0, 0},
       {0, 255, 0, 0},
       {0, 255, 0, 0},
       {0, 255, 0, 0}},
      {16,
       16,
       0,
       {0, 0, 255, 0},
       {0, 0, 255, 0},
       {0, 0, 255, 0},
       {0, 0, 255, 0},
       {0, 0, 255, 0},
       {0, 0, 255, 0}},
  };
  const TableView normalOff = view("ct-normal-gray-off-plain.bin");
  const TableView normalOn = view("ct-normal-gray-on-plain.bin");
  const TableView vividOff = view("ct-vivid-gray-off-plain.bin");
  const TableView vividOn = view("ct-vivid-gray-on-plain.bin");
  const TableView noneOff = view("ct-none-gray-off.bin");
  const TableView noneOn = view("ct-none-gray-on.bin");
  for (const TellingRow& row : rows) {
    SCOPED_TRACE(testing::Message() << row.r << "," << row.g << "," << row.b);
    EXPECT_EQ(normalOff.at(row.r, row.g, row.b), row.normalOff);
    EXPECT_EQ(normalOn.at(row.r, row.g, row.b), row.normalOn);
    EXPECT_EQ(vividOff.at(row.r, row.g, row.b), row.vividOff);
    EXPECT_EQ(vividOn.at(row.r, row.g, row.b), row.vividOn);
    EXPECT_EQ(noneOff.at(row.r, row.g, row.b), row.noneOff);
    EXPECT_EQ(noneOn.at(row.r, row.g, row.b), row.noneOn);
  }
}

using EvenAxis = std::array<Entry, 9>;  // k = 0, 2, ..., 16

// Element j belongs to grid point k = 2j. Black falls steadily and is gone by k = 10, while the
// coloured inks first rise to a peak at k = 4. Normal and Vivid share this axis on plain paper and
// with toner save.
const EvenAxis kAxisMixed = {{{83, 55, 65, 255},
                              {89, 64, 72, 171},
                              {95, 73, 80, 100},
                              {90, 67, 76, 46},
                              {85, 60, 71, 11},
                              {64, 45, 51, 0},
                              {43, 29, 31, 0},
                              {21, 13, 15, 0},
                              {0, 0, 0, 0}}};
// The axis of every Normal and Vivid table with improve grey on, whatever the paper.
const EvenAxis kAxisKOnly = {{{0, 0, 0, 254},
                              {0, 0, 0, 208},
                              {0, 0, 0, 164},
                              {0, 0, 0, 120},
                              {0, 0, 0, 81},
                              {0, 0, 0, 50},
                              {0, 0, 0, 27},
                              {0, 0, 0, 16},
                              {0, 0, 0, 0}}};
const EvenAxis kAxisNoneOff = {{{45, 34, 40, 255},
                                {66, 48, 54, 170},
                                {82, 58, 65, 100},
                                {87, 61, 69, 49},
                                {80, 56, 63, 15},
                                {60, 42, 47, 1},
                                {40, 28, 31, 0},
                                {20, 14, 16, 0},
                                {0, 0, 0, 0}}};
// A straight line of 256 - 16k, held to 255 at k = 0: for example k = 6 gives 256 - 96 = 160.
const EvenAxis kAxisNoneOn = {{{0, 0, 0, 255},
                               {0, 0, 0, 224},
                               {0, 0, 0, 192},
                               {0, 0, 0, 160},
                               {0, 0, 0, 128},
                               {0, 0, 0, 96},
                               {0, 0, 0, 64},
                               {0, 0, 0, 32},
                               {0, 0, 0, 0}}};

TEST(ColorTables, NeutralAxisAtEveryEvenPoint) {
  for (const TableInfo& t : kColorTables) {
    SCOPED_TRACE(t.name);
    const TableView v = view(t.name);
    // These two tables have no axis array of their own, so only black, middle grey and white are
    // pinned for them.
    if (t.paper == Paper::Glossy && !t.improveGray) {
      // Glossy paper with improve grey off mixes its greys a little differently.
      EXPECT_EQ(v.at(0, 0, 0), (Entry{86, 57, 60, 255}));
      EXPECT_EQ(v.at(8, 8, 8), (Entry{88, 62, 66, 11}));
      EXPECT_EQ(v.at(16, 16, 16), (Entry{0, 0, 0, 0}));
      continue;
    }
    // None is tested first because it has its own pair of axes; improve grey then picks within the
    // pair.
    const EvenAxis& axis = t.family == Family::None ? (t.improveGray ? kAxisNoneOn : kAxisNoneOff)
                           : t.improveGray          ? kAxisKOnly
                                                    : kAxisMixed;
    for (int j = 0; j <= 8; ++j) EXPECT_EQ(v.at(2 * j, 2 * j, 2 * j), axis[j]) << "k " << 2 * j;
  }
}

TEST(ColorTables, ImproveGrayPrintsEveryNeutralPointWithBlackAlone) {
  for (const TableInfo& t : kColorTables) {
    if (!t.improveGray) continue;
    const TableView v = view(t.name);
    // Steps through the odd points as well, which the axis arrays leave out.
    for (int k = 0; k <= 16; ++k) {
      const Entry e = v.at(k, k, k);
      EXPECT_EQ(e[0] + e[1] + e[2], 0) << t.name << " k " << k;
    }
  }
}

// --- smoothness ------------------------------------------------------------------

TEST(ColorTables, OddNeutralPointsLieBetweenTheirNeighbours) {
  for (const TableInfo& t : kColorTables) {
    const TableView v = view(t.name);
    for (int k = 1; k < 16; k += 2) {
      // Each ink is bounded by its two even neighbours, ends included, whether it rises or falls
      // there. On the mixed axis cyan goes from 83 to 89 between k = 0 and k = 2, so at k = 1 it
      // must lie within 83 to 89.
      const Entry a = v.at(k - 1, k - 1, k - 1), m = v.at(k, k, k), b = v.at(k + 1, k + 1, k + 1);
      for (int c = 0; c < 4; ++c) {
        EXPECT_GE(m[c], std::min(a[c], b[c])) << t.name << " k " << k << " channel " << c;
        EXPECT_LE(m[c], std::max(a[c], b[c])) << t.name << " k " << k << " channel " << c;
      }
    }
  }
}

// Neighbours in the widest sense: every pair of points of one grid cube, which
// includes the steps along the axes and along the neutral axis (whose darkest step
// alone needs 42 or 43).
TEST(ColorTables, NeighbouringPointsDifferByAtMost48) {
  for (const TableInfo& t : kColorTables) {
    SCOPED_TRACE(t.name);
    const TableView v = view(t.name);
    // Largest change of a single ink, not of the four summed. The limit cannot go much lower:
    // black drops from 255 to 170 over two steps on the None axis, so one of those steps is at
    // least 43.
    int worst = 0;
    for (int r = 0; r < 17; ++r) {
      for (int g = 0; g < 17; ++g) {
        for (int b = 0; b < 17; ++b) {
          const Entry e = v.at(r, g, b);
          for (int dr = -1; dr <= 1; ++dr) {
            for (int dg = -1; dg <= 1; ++dg) {
              for (int db = -1; db <= 1; ++db) {
                const int R = r + dr, G = g + dg, B = b + db;
                // Points on the faces of the grid have fewer neighbours. The point itself is not
                // skipped, since its difference of 0 cannot raise the maximum.
                if (R < 0 || R > 16 || G < 0 || G > 16 || B < 0 || B > 16) continue;
                const Entry f = v.at(R, G, B);
                for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(e[c] - f[c]));
              }
            }
          }
        }
      }
    }
    EXPECT_LE(worst, 48);
  }
}

// --- paper classes ---------------------------------------------------------------

struct Variants {
  // The three files of one matching and grey setting, compared entry by entry at the same index.
  // None has no paper variants and so no row here.
  const char* plain;
  const char* glossy;
  const char* tonerSave;
};
const Variants kVariants[] = {
    {"ct-normal-gray-off-plain.bin", "ct-normal-gray-off-glossy.bin",
     "ct-normal-gray-off-tonersave.bin"},
    {"ct-normal-gray-on-plain.bin", "ct-normal-gray-on-glossy.bin",
     "ct-normal-gray-on-tonersave.bin"},
    {"ct-vivid-gray-off-plain.bin", "ct-vivid-gray-off-glossy.bin",
     "ct-vivid-gray-off-tonersave.bin"},
    {"ct-vivid-gray-on-plain.bin", "ct-vivid-gray-on-glossy.bin", "ct-vivid-gray-on-tonersave.bin"},
};

// Splits an entry index into its three base-17 digits and tells whether they are equal. That holds
// for multiples of 289 + 17 + 1 = 307: index 614 has the digits 2, 2, 2. There are 17 such
// entries.
bool neutral(int i) {
  return i / 289 == i / 17 % 17 && i / 17 % 17 == i % 17;
}

TEST(ColorTables, TonerSaveKeepsTheGreysAndLaysDownLessElsewhere) {
  for (const Variants& s : kVariants) {
    SCOPED_TRACE(s.tonerSave);
    const TableView plain = view(s.plain), saving = view(s.tonerSave);
    long saved = 0;  // the neutral entries save nothing
    int worst = 0;
    for (int i = 0; i < 4913; ++i) {
      const Entry p = plain.entry(i), q = saving.entry(i);
      if (neutral(i)) {
        // Greys must match in all four inks, so toner save leaves neutral areas exactly as on
        // plain paper.
        EXPECT_EQ(p, q) << "neutral entry " << i;
        continue;
      }
      for (int c = 0; c < 4; ++c) {
        // Once this holds the differences below cannot be negative, so they need no abs and a gain
        // in one ink cannot hide a loss in another.
        ASSERT_LE(q[c], p[c]) << "entry " << i;
        worst = std::max(worst, p[c] - q[c]);
        saved += p[c] - q[c];
      }
    }
    // Averaged over all entries and over those off the neutral axis alike.
    const double average = static_cast<double>(saved) / 4913;
    // The sum covers all four inks, so both averages are per entry and not per ink. A total of
    // 98260 gives 20.0 over 4913 entries and about 20.07 over the 4896 off the axis. Taken
    // together the limits allow totals from 88434 to 102816.
    const double averageOffAxis = static_cast<double>(saved) / (4913 - 17);
    EXPECT_GE(average, 18.0);
    EXPECT_LE(average, 21.0);
    EXPECT_GE(averageOffAxis, 18.0);
    EXPECT_LE(averageOffAxis, 21.0);
    EXPECT_LE(worst, 71);
  }
}

TEST(ColorTables, GlossyStaysWithin23OfPlainAndDiffers) {
  for (const Variants& s : kVariants) {
    SCOPED_TRACE(s.glossy);
    const TableView plain = view(s.plain), glossy = view(s.glossy);
    int worst = 0;
    for (int i = 0; i < 4913; ++i) {
      const Entry p = plain.entry(i), q = glossy.entry(i);
      // Glossy may use more or less of an ink than plain, hence abs: black with improve grey off
      // gains 3 cyan and loses 5 yellow.
      for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(p[c] - q[c]));
    }
    EXPECT_LE(worst, 23);
    // Catches a glossy table that is merely a copy of the plain one. With improve grey on, the
    // even neutral points agree, so the difference has to come from elsewhere in the grid.
    EXPECT_GT(worst, 0);
  }
  // With improve grey on, glossy paper keeps the K-only axis of the plain table.
  for (const char* name : {"ct-normal-gray-on-glossy.bin", "ct-vivid-gray-on-glossy.bin"}) {
    const TableView v = view(name);
    for (int j = 0; j <= 8; ++j) EXPECT_EQ(v.at(2 * j, 2 * j, 2 * j), kAxisKOnly[j]) << name;
  }
}

// --- checksums -------------------------------------------------------------------

struct Pinned {
  const char* name;
  std::size_t size;
  // 64-bit FNV-1a of the whole file, header and description included, so even a changed date in
  // the description alters it.
  uint64_t fnv;
};

// Any change to a built-in table shows up here first.
const Pinned kPinned[] = {
#include "color_table_checksums.inc"
};

TEST(ColorTables, EveryGeneratedFileIsPinned) {
  // The fourteen colour tables and the two grey curves. The second count covers what is compiled
  // in, so a table added there without a pin fails too.
  EXPECT_EQ(std::size(kPinned), 16u);
  EXPECT_EQ(embedded::colorTables().size(), 16u);
  for (const Pinned& p : kPinned) {
    SCOPED_TRACE(p.name);
    const auto bytes = tableFile(p.name);
    EXPECT_EQ(bytes.size(), p.size);
    EXPECT_EQ(test::fnv1a(bytes), p.fnv);
  }
}

// The files in the build tree are the ones compiled in.
TEST(ColorTables, BuildTreeFilesMatchTheEmbeddedOnes) {
  for (const Pinned& p : kPinned) {
    std::ifstream in(std::string(QV_DATA_DIR) + "/" + p.name, std::ios::binary);
    ASSERT_TRUE(in) << p.name;
    // The default-constructed iterator stands for end of stream, so this reads the whole file,
    // unformatted.
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    const auto embedded = tableFile(p.name);
    // The form with both end iterators returns false for different lengths instead of reading past
    // the shorter range.
    EXPECT_TRUE(std::equal(file.begin(), file.end(), embedded.begin(), embedded.end())) << p.name;
  }
}

}  // namespace
}  // namespace qv
