/*
 * Checks the bytes that begin and end a page, and how settings reach them. The first half sets
 * device fields by hand, calls writePageBegin or writePageEnd, and compares the output with a page
 * begin built by pageBegin, varying one piece at a time. The second half turns settings text into
 * a job through StartPageRun and runs the start-page operation, so it covers the way from setting
 * to device code to bytes. The imageOpen flag links the two writers: a page begin clears it, and a
 * page end writes the end of an image only while it is set.
 */
#include "output/page.h"

#include <gtest/gtest.h>

#include "job/job_context.h"
#include "job/job_ops.h"
#include "output/job_from_settings.h"
#include "output/output_capture.h"

namespace qv {
namespace {

using test::Bytes;
using test::concat;
using test::DeviceCapture;
using test::hex;
using test::nameArray;

// A uint16 value, low byte first: E9 03 is 0x03E9, or 1001. The other two tray values of this form
// are 1005 (ED 03) and 1004 (EC 03).
const Bytes kTray1 = hex("C1 E9 03");
const Bytes kA4 = hex("C0 02");
// Carries its own identifier, F8 34, unlike the source and size pieces. Two-sided pages use
// another identifier, F8 35, so the whole attribute has to be replaceable.
const Bytes kSimplex = hex("C0 00 F8 34");

// The bytes of a page begin, from its variable pieces.
Bytes pageBegin(const Bytes& source = kTray1, const Bytes& size = kA4,
                const std::string& media = "dRegular", const Bytes& sides = kSimplex,
                const Bytes& prefix = {}) {
  // Each value stands before the identifier it belongs to, so source is followed by F8 26 and size
  // by F8 25. The size may be a one-byte value or a name array, as both fit the same place. The
  // last piece begins the page (43) and then moves the origin by 100, 100. The prefix goes in
  // front of everything, and the orientation value after it stays 0 even for a turned page.
  return concat({prefix, hex("C0 00 F8 28"), source, hex("F8 26"), size, hex("F8 25"),
                 nameArray(media), hex("F8 27"), sides, hex("43 D3 64 00 64 00 F8 2A 75")});
}

// An A4 page on plain paper from tray 1, one-sided, not turned.
void a4Page(DeviceContext& d) {
  // Tests change one of these fields after the call, so the others keep matching the default
  // arguments of pageBegin.
  d.mediaSource = 1;
  d.pageSize = 9;
  d.mediaType = 0;
  d.duplexMode = 0;
  d.orientationBits = 0;
}

TEST(PageBegin, WorkedA4Page) {
  DeviceCapture capture;
  a4Page(capture.device);
  writePageBegin(capture.device);
  // Spelled out in full rather than built by pageBegin, so a mistake in that helper cannot hide
  // here. The name array reads C8 C0 08 and then the eight letters of dRegular.
  EXPECT_EQ(capture.bytes(), hex("C0 00 F8 28 C1 E9 03 F8 26 C0 02 F8 25 C8 C0 08 64 52 65 67 75 "
                                 "6C 61 72 F8 27 C0 00 F8 34 43 D3 64 00 64 00 F8 2A 75"));
}

TEST(PageEnd, WorkedEndWithImage) {
  DeviceCapture capture;
  capture.device.copies = 1;
  capture.device.collate = 0;
  capture.device.imageOpen = 1;
  writePageEnd(capture.device);
  // B2 ends the image, C1 01 00 F8 31 gives one page copy, and 44 ends the page. The image has to
  // be ended before the page's own attributes.
  EXPECT_EQ(capture.bytes(), hex("B2 C1 01 00 F8 31 44"));
  EXPECT_EQ(capture.device.imageOpen, 0);
}

// A flag left at 1 from an earlier page must not survive a page begin, or this page would end an
// image that it never began. The expected end therefore starts at C1, without B2.
TEST(PageBegin, ClearsImageOpenSoAnEndWithoutImageWritesNoEndImage) {
  DeviceCapture capture;
  a4Page(capture.device);
  capture.device.copies = 1;
  capture.device.imageOpen = 1;
  writePageBegin(capture.device);
  EXPECT_EQ(capture.device.imageOpen, 0);
  writePageEnd(capture.device);
  EXPECT_EQ(capture.bytes(), concat({pageBegin(), hex("C1 01 00 F8 31 44")}));
}

TEST(PageEnd, Flushes) {
  test::CountingSink sink({}, /*buffered=*/true);
  OutputStream out(sink.get());
  DeviceContext device;
  device.out = &out;
  device.copies = 1;
  writePageEnd(device);
  // Read while the sink is still open and buffered, so the bytes are there only if writePageEnd
  // flushed them.
  EXPECT_EQ(sink.bytes(), hex("C1 01 00 F8 31 44"));
}

// Shared by the tray and size tests. The value holds the bytes before the identifier, without the
// identifier itself.
struct CodeCase {
  int code;
  Bytes value;
};

class MediaSourceTest : public testing::TestWithParam<CodeCase> {};

TEST_P(MediaSourceTest, ValueOfTheTray) {
  DeviceCapture capture;
  a4Page(capture.device);
  capture.device.mediaSource = static_cast<int16_t>(GetParam().code);
  writePageBegin(capture.device);
  EXPECT_EQ(capture.bytes(), pageBegin(GetParam().value));
}

// Codes 0 and 3 expect the same C0 01 as code 7, so an unlisted tray code falls back to that value
// instead of failing.
INSTANTIATE_TEST_SUITE_P(Trays, MediaSourceTest,
                         testing::Values(CodeCase{1, hex("C1 E9 03")}, CodeCase{2, hex("C1 ED 03")},
                                         CodeCase{258, hex("C1 EC 03")}, CodeCase{4, hex("C0 02")},
                                         CodeCase{7, hex("C0 01")}, CodeCase{0, hex("C0 01")},
                                         CodeCase{3, hex("C0 01")}));

class MediaSizeTest : public testing::TestWithParam<CodeCase> {};

TEST_P(MediaSizeTest, EnumerationOrName) {
  DeviceCapture capture;
  a4Page(capture.device);
  capture.device.pageSize = static_cast<int16_t>(GetParam().code);
  writePageBegin(capture.device);
  EXPECT_EQ(capture.bytes(), pageBegin(kTray1, GetParam().value));
}

// A size is written either as a one-byte value or, for some codes, as a name. Code 73 has its name
// spelled in bytes, which also checks nameArray: 0C is 12, the length of "Envelope MAX". Codes
// without an entry get C0 00, the same as code 1. Code 2 shows that this also holds for gaps
// between known codes, not just beyond the ends.
INSTANTIATE_TEST_SUITE_P(
    Sizes, MediaSizeTest,
    testing::Values(CodeCase{1, hex("C0 00")}, CodeCase{5, hex("C0 01")}, CodeCase{7, hex("C0 03")},
                    CodeCase{9, hex("C0 02")}, CodeCase{11, hex("C0 10")},
                    CodeCase{13, hex("C0 0B")}, CodeCase{14, nameArray("Folio")},
                    CodeCase{20, hex("C0 06")}, CodeCase{27, hex("C0 09")},
                    CodeCase{28, hex("C0 08")}, CodeCase{34, hex("C0 0C")},
                    CodeCase{35, nameArray("B6")}, CodeCase{37, hex("C0 07")},
                    CodeCase{43, hex("C0 0E")}, CodeCase{61, nameArray("A5L")},
                    CodeCase{69, nameArray("JISB6")}, CodeCase{70, hex("C0 11")},
                    CodeCase{73, hex("C8 C0 0C 45 6E 76 65 6C 6F 70 65 20 4D 41 58")},
                    CodeCase{91, nameArray("Envelope #4")}, CodeCase{261, nameArray("3x5")},
                    CodeCase{263, nameArray("DL Long Edge")},
                    // codes outside the table
                    CodeCase{0, hex("C0 00")}, CodeCase{2, hex("C0 00")},
                    CodeCase{999, hex("C0 00")}, CodeCase{-1, hex("C0 00")}));

struct MediaNameCase {
  int code;
  const char* name;
};

class MediaTypeTest : public testing::TestWithParam<MediaNameCase> {};

TEST_P(MediaTypeTest, NameOfTheDeviceCode) {
  DeviceCapture capture;
  a4Page(capture.device);
  capture.device.mediaType = static_cast<int16_t>(GetParam().code);
  writePageBegin(capture.device);
  EXPECT_EQ(capture.bytes(), pageBegin(kTray1, kA4, GetParam().name));
}

// Codes 0 to 12 have their own names. The values just outside, 13 and -1, both fall back to
// dRegular, so neither end may index past the table.
INSTANTIATE_TEST_SUITE_P(
    Codes, MediaTypeTest,
    testing::Values(MediaNameCase{0, "dRegular"}, MediaNameCase{1, "dThick"},
                    MediaNameCase{2, "dThick2"}, MediaNameCase{3, "dTransparency"},
                    MediaNameCase{4, "dThin"}, MediaNameCase{5, "dBond"},
                    MediaNameCase{6, "dEnvelopes"}, MediaNameCase{7, "dEnvthick"},
                    MediaNameCase{8, "dEnvthin"}, MediaNameCase{9, "dRecycled"},
                    MediaNameCase{10, "dPostcard"}, MediaNameCase{11, "dLabel"},
                    MediaNameCase{12, "dGlossy"}, MediaNameCase{13, "dRegular"},
                    MediaNameCase{-1, "dRegular"}));

struct SidesCase {
  uint16_t duplexMode;
  Bytes sides;
};

class SidesTest : public testing::TestWithParam<SidesCase> {};

TEST_P(SidesTest, DuplexOrSimplex) {
  DeviceCapture capture;
  a4Page(capture.device);
  capture.device.duplexMode = GetParam().duplexMode;
  writePageBegin(capture.device);
  EXPECT_EQ(capture.bytes(), pageBegin(kTray1, kA4, "dRegular", GetParam().sides));
}

// Both bits 0x0100 and 0x0200 must be set for a two-sided page. The low byte then picks the value:
// 0x0301 gives 00, while 0x0311 and 0x0300 give 81. A low byte of zero therefore counts as tumble.
INSTANTIATE_TEST_SUITE_P(Modes, SidesTest,
                         testing::Values(SidesCase{0, hex("C0 00 F8 34")},
                                         SidesCase{0x0301, hex("C0 00 F8 35")},  // no tumble
                                         SidesCase{0x0311, hex("C0 81 F8 35")},  // tumble
                                         SidesCase{0x0300, hex("C0 81 F8 35")},
                                         // one of the two bits alone is one-sided
                                         SidesCase{0x0101, hex("C0 00 F8 34")},
                                         SidesCase{0x0201, hex("C0 00 F8 34")}));

struct OrientationCase {
  uint8_t bits;
  Bytes prefix;
};

class OrientationTest : public testing::TestWithParam<OrientationCase> {};

TEST_P(OrientationTest, TurnedPageAnnouncedFirst) {
  DeviceCapture capture;
  a4Page(capture.device);
  capture.device.orientationBits = GetParam().bits;
  writePageBegin(capture.device);
  EXPECT_EQ(capture.bytes(), pageBegin(kTray1, kA4, "dRegular", kSimplex, GetParam().prefix));
}

// Only the lowest bit decides whether the prefix is written: 1 and 3 have it, 0 and 2 do not.
INSTANTIATE_TEST_SUITE_P(Bits, OrientationTest,
                         testing::Values(OrientationCase{0, {}},
                                         OrientationCase{3, hex("C0 10 F8 81")},
                                         OrientationCase{1, hex("C0 10 F8 81")},
                                         OrientationCase{2, {}}));

// The pageCopies bytes leave out the identifier F8 31, which the test adds together with the end
// of the page.
struct CopiesCase {
  uint8_t collate;
  int32_t copies;
  Bytes pageCopies;
};

class PageCopiesTest : public testing::TestWithParam<CopiesCase> {};

TEST_P(PageCopiesTest, CountAtThePageEnd) {
  DeviceCapture capture;
  capture.device.collate = GetParam().collate;
  capture.device.copies = GetParam().copies;
  writePageEnd(capture.device);
  // No image is open on this device, so the output starts directly with the copy count.
  EXPECT_EQ(capture.bytes(), concat({GetParam().pageCopies, hex("F8 31 44")}));
}

// With collate set, the count is 1 whatever copies says. Without it, a count above 1 becomes 1,
// and other values pass through as 16 bits: 0 stays 00 00, and -2 becomes FE FF, which is 0xFFFE
// low byte first.
INSTANTIATE_TEST_SUITE_P(
    Counts, PageCopiesTest,
    testing::Values(CopiesCase{1, 0, hex("C1 01 00")}, CopiesCase{1, 1, hex("C1 01 00")},
                    CopiesCase{1, 3, hex("C1 01 00")}, CopiesCase{0, 0, hex("C1 00 00")},
                    CopiesCase{0, 1, hex("C1 01 00")},
                    // the filter prints each of the three copies itself, one at a time
                    CopiesCase{0, 3, hex("C1 01 00")}, CopiesCase{0, -2, hex("C1 FE FF")}));

// The start-page operation of a job made from a settings file, page copy after
// page copy, as the job loop runs it.
struct StartPageRun {
  test::SettingsJob job;
  // Declared before out and context because both take file.get() in their initializers, and
  // members are initialized in the order of declaration.
  test::MemoryFile file;
  OutputStream out{file.get()};
  JobContext context{file.get()};
  BandDescriptor band;
  // Holds pointers to other members of the same object. A copied StartPageRun would still point
  // into the original, so it is built in place and used there.
  JobState state;

  explicit StartPageRun(const std::string& lines) : job(lines) {
    context.settings = job.table;
    // These tests do not run startJob, so the device is connected to its output by hand.
    job.device.out = &out;
    state.geometry = job.geometry;
    state.params = &job.params;
    state.device = &job.device;
    state.band = &band;
    // Collate is held in the state as well as in the settings, so it has to be copied over here.
    state.collate = job.settings.collate;
  }

  // The bytes that the page's start-page operation writes.
  Bytes startPage() {
    // The file keeps growing over several calls. Taking its size first lets the function return
    // the bytes of this page copy alone.
    const std::size_t before = file.bytes().size();
    // The qv:: is needed because the member of the same name hides the free function. EXPECT is
    // used since ASSERT needs a function that returns void.
    EXPECT_EQ(qv::startPage(context, job.settings, state), 0);
    // One local copy supplies both iterators below, which must come from the same container.
    const Bytes all = file.bytes();
    return Bytes(all.begin() + static_cast<long>(before), all.end());
  }
};

struct SettingsPageCase {
  const char* name;
  const char* lines;
  Bytes begin;
};

class SettingsPageTest : public testing::TestWithParam<SettingsPageCase> {};

TEST_P(SettingsPageTest, PageBeginFromSettings) {
  StartPageRun run(GetParam().lines);
  EXPECT_EQ(run.startPage(), GetParam().begin);
}

// Cases about something other than the tray still name InputSlot=Tray1, which makes the default
// source of pageBegin apply. The Reverse case changes nothing but the prefix.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsPageTest,
    testing::Values(
        SettingsPageCase{"Tray1", "InputSlot=Tray1\n", pageBegin()},
        SettingsPageCase{"Tray2", "InputSlot=Tray2\n", pageBegin(hex("C1 ED 03"))},
        SettingsPageCase{"MPTray", "InputSlot=MPTray\n", pageBegin(hex("C1 EC 03"))},
        SettingsPageCase{"Manual", "InputSlot=Manual\n", pageBegin(hex("C0 02"))},
        SettingsPageCase{"AutoSelect", "InputSlot=AutoSelect\n", pageBegin(hex("C0 01"))},
        SettingsPageCase{"EnvChou3", "InputSlot=Tray1\nPageSize=EnvChou3\n",
                         pageBegin(kTray1, nameArray("Envelope MAX"))},
        SettingsPageCase{"Letter", "InputSlot=Tray1\nPageSize=Letter\n",
                         pageBegin(kTray1, hex("C0 00"))},
        SettingsPageCase{"Bond", "InputSlot=Tray1\nMediaType=BOND\n",
                         pageBegin(kTray1, kA4, "dBond")},
        SettingsPageCase{"NoTumble", "InputSlot=Tray1\nDuplex=DuplexNoTumble\n",
                         pageBegin(kTray1, kA4, "dRegular", hex("C0 00 F8 35"))},
        SettingsPageCase{"Tumble", "InputSlot=Tray1\nDuplex=DuplexTumble\n",
                         pageBegin(kTray1, kA4, "dRegular", hex("C0 81 F8 35"))},
        SettingsPageCase{"Reverse", "InputSlot=Tray1\nQVReverse=ON\n",
                         pageBegin(kTray1, kA4, "dRegular", kSimplex, hex("C0 10 F8 81"))}),
    [](const auto& info) { return std::string(info.param.name); });

struct MediaSettingCase {
  const char* value;
  int16_t code;
  const char* name;
};

class MediaSettingTest : public testing::TestWithParam<MediaSettingCase> {};

TEST_P(MediaSettingTest, SettingToCodeToName) {
  StartPageRun run(std::string("InputSlot=Tray1\nMediaType=") + GetParam().value + "\n");
  // Checked before startPage runs, so the code must already be in the device once the job is made.
  // If a case fails, this tells a wrong setting-to-code step from a wrong code-to-name step.
  EXPECT_EQ(run.job.device.mediaType, GetParam().code);
  EXPECT_EQ(run.startPage(), pageBegin(kTray1, kA4, GetParam().name));
}

// Similar values must stay apart: Thick gives code 1 and dThick, while Thicker gives code 2 and
// dThick2.
INSTANTIATE_TEST_SUITE_P(
    Media, MediaSettingTest,
    testing::Values(
        MediaSettingCase{"Plain", 0, "dRegular"}, MediaSettingCase{"Thin", 4, "dThin"},
        MediaSettingCase{"Thick", 1, "dThick"}, MediaSettingCase{"Thicker", 2, "dThick2"},
        MediaSettingCase{"BOND", 5, "dBond"},  // bond, not transparency fusing
        MediaSettingCase{"Recycled", 9, "dRecycled"}, MediaSettingCase{"Env", 6, "dEnvelopes"},
        MediaSettingCase{"EnvThin", 8, "dEnvthin"}, MediaSettingCase{"EnvThick", 7, "dEnvthick"},
        MediaSettingCase{"Postcard", 10, "dPostcard"}, MediaSettingCase{"Label", 11, "dLabel"},
        MediaSettingCase{"Glossy", 12, "dGlossy"}));

struct PageSizeSettingCase {
  const char* value;
  Bytes size;
};

class PageSizeSettingTest : public testing::TestWithParam<PageSizeSettingCase> {};

TEST_P(PageSizeSettingTest, SettingToSize) {
  StartPageRun run(std::string("InputSlot=Tray1\nPageSize=") + GetParam().value + "\n");
  EXPECT_EQ(run.startPage(), pageBegin(kTray1, GetParam().size));
}

// Together with the MediaSizeTest values this shows which code a setting picks. PageSize=A5 gives
// C0 10, the bytes of code 11, while PRA5Rotated gives the name A5L, as code 61 does.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PageSizeSettingTest,
    testing::Values(
        PageSizeSettingCase{"A4", hex("C0 02")}, PageSizeSettingCase{"Letter", hex("C0 00")},
        PageSizeSettingCase{"Legal", hex("C0 01")}, PageSizeSettingCase{"Executive", hex("C0 03")},
        PageSizeSettingCase{"A5", hex("C0 10")},
        PageSizeSettingCase{"PRA5Rotated", nameArray("A5L")},
        PageSizeSettingCase{"A6", hex("C0 11")}, PageSizeSettingCase{"ISOB5", hex("C0 0C")},
        PageSizeSettingCase{"ISOB6", nameArray("B6")}, PageSizeSettingCase{"JISB5", hex("C0 0B")},
        PageSizeSettingCase{"JISB6", nameArray("JISB6")},
        PageSizeSettingCase{"EnvDL", hex("C0 09")}, PageSizeSettingCase{"EnvC5", hex("C0 08")},
        PageSizeSettingCase{"Env10", hex("C0 06")}, PageSizeSettingCase{"EnvMonarch", hex("C0 07")},
        PageSizeSettingCase{"Qv3x5", nameArray("3x5")},
        PageSizeSettingCase{"FanFoldGermanLegal", nameArray("Folio")},
        PageSizeSettingCase{"EnvPRC5Rotated", nameArray("DL Long Edge")},
        PageSizeSettingCase{"Postcard", hex("C0 0E")},
        PageSizeSettingCase{"EnvYou4", nameArray("Envelope #4")},
        PageSizeSettingCase{"EnvChou3", nameArray("Envelope MAX")}));

TEST(StartPage, CopiesAndTrayFromTheSettings) {
  StartPageRun run("InputSlot=MPTray\nCopies=3\nCollate=OFF\n");
  run.startPage();
  EXPECT_EQ(run.job.device.mediaSource, 258);
  // The device keeps the full count of 3, although a page end without collate writes 1 for it.
  EXPECT_EQ(run.job.device.copies, 3);
  // One start-page call has been made on a fresh job, so the counter stands at 1.
  EXPECT_EQ(run.job.device.pageCounter, 1u);
}

struct TurnCase {
  const char* lines;
  uint8_t bits[3];  // orientationBits of page copies 1, 2, 3
};

class TurnTest : public testing::TestWithParam<TurnCase> {};

// Without tumble every second sheet side is turned; the reverse setting turns all.
TEST_P(TurnTest, OrientationBitsPagePerPage) {
  StartPageRun run(GetParam().lines);
  // The same run is used for all three page copies, because the turn depends on what earlier calls
  // left in the job. A new run for each page would test the first page three times.
  for (int page = 0; page < 3; ++page) {
    const Bytes begin = run.startPage();
    const uint8_t bits = GetParam().bits[page];
    EXPECT_EQ(run.job.device.orientationBits, bits) << "page " << page;
    const Bytes turned = hex("C0 10 F8 81");
    // Protects the four-byte range built from begin in the next check.
    ASSERT_GE(begin.size(), turned.size());
    // Ties the stored bits to the output. A page that is not turned starts with C0 00 F8 28, so
    // its second byte already differs from the prefix.
    EXPECT_EQ(Bytes(begin.begin(), begin.begin() + 4) == turned, (bits & 1) != 0)
        << "page " << page;
  }
}

// The two causes cancel out. DuplexNoTumble alone turns the second page copy (0, 3, 0) and
// QVReverse alone turns all three, so together they leave only the second unturned (3, 0, 3).
// DuplexTumble turns none.
INSTANTIATE_TEST_SUITE_P(
    Settings, TurnTest,
    testing::Values(TurnCase{"Duplex=None\n", {0, 0, 0}}, TurnCase{"QVReverse=ON\n", {3, 3, 3}},
                    TurnCase{"Duplex=DuplexNoTumble\n", {0, 3, 0}},
                    TurnCase{"Duplex=DuplexNoTumble\nQVReverse=ON\n", {3, 0, 3}},
                    TurnCase{"Duplex=DuplexTumble\n", {0, 0, 0}}));

}  // namespace
}  // namespace qv
