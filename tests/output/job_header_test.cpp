/*
 * Checks byte for byte what opens and closes a print job. The expected header is put together from
 * three byte constants and the PJL_ text macros, then compared with what the code under test wrote
 * into memory. One group of tests sets PrintParams by hand and calls setupJobDevice before
 * writeJobHeader; another feeds settings text through startJob and expects the same layout. The
 * trailer tests follow the sessionOpen flag, which the header sets and the trailer clears, so the
 * closing bytes appear only after a header.
 */
#include "output/job_header.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "job/job_context.h"
#include "job/job_ops.h"
#include "output/job_from_settings.h"
#include "output/output_capture.h"
#include "output/stream_writer.h"

namespace qv {
namespace {

using test::Bytes;
using test::DeviceCapture;
using test::hex;

const Bytes kUel = hex("1B 25 2D 31 32 33 34 35 58");
// Begins with 0x29, the character ')', and ends with a line feed. NineLinesOfTheColourJob uses
// that first character to find where the PJL text stops.
const Bytes kStreamHeader = hex("29 20 51 55 4F 52 56 45 4C 20 51 56 50 44 4C 3B 31 3B 30 0A");
// Two groups of bytes in a fixed order. The first twelve begin the session with 600 by 600, stored
// low byte first (58 02 is 0x0258, or 600), and end in operator 41. The other nine open the data
// source and end in operator 48.
const Bytes kSessionAndSource =
    hex("C0 00 F8 86 D1 58 02 58 02 F8 89 41 C0 00 F8 88 C0 01 F8 82 48");

// The expected text depends on colorMode as 0 for grayscale, 1 for colour and 2 for colour with
// COLORADAPT=ON. A resolution of 1 expects APTMODE=OFF and 2 expects APTMODE=ON4, while the
// RESOLUTION line stays at 600 for both.
struct HeaderCase {
  const char* name;
  int16_t colorMode;
  int16_t resolution;
  uint16_t flags;
  const char* improveOutput;  // nullptr: no such setting
  const char* pjl;            // the PJL lines after the UEL
};

class JobHeaderTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(JobHeaderTest, ExactBytes) {
  const HeaderCase& c = GetParam();
  PrintParams p;
  p.colorMode = c.colorMode;
  p.resolution = c.resolution;
  p.flags = c.flags;
  DeviceCapture capture;
  // The device is filled from the parameters first, because writeJobHeader gets only the device
  // and the paper option, not PrintParams.
  setupJobDevice(capture.device, p, 0);
  writeJobHeader(capture.device, c.improveOutput);
  // Compares the whole output, so an extra byte before, between or after the four parts fails as
  // surely as a wrong one.
  EXPECT_EQ(capture.bytes(),
            test::concat({kUel, test::toBytes(c.pjl), kStreamHeader, kSessionAndSource}));
  EXPECT_TRUE(capture.device.sessionOpen);
}

// These are macros so that a case can place them side by side: the compiler joins adjacent string
// literals into one. The space after the first @PJL is part of the expected bytes.
#define PJL_START "@PJL \n@PJL SET ECONOMODE=OFF\n"
#define PJL_COLOR "@PJL SET RENDERMODE=COLOR\n@PJL SET COLORADAPT=OFF\n"
#define PJL_AUTO "@PJL SET RENDERMODE=COLOR\n@PJL SET COLORADAPT=ON\n"
#define PJL_GRAY "@PJL SET RENDERMODE=GRAYSCALE\n@PJL SET COLORADAPT=OFF\n"
#define PJL_PAPER_OFF "@PJL SET LESSPAPERCURL=OFF\n@PJL SET FIXINTENSITYUP=OFF\n"
#define PJL_LESS_CURL "@PJL SET LESSPAPERCURL=ON\n@PJL SET FIXINTENSITYUP=OFF\n"
#define PJL_FIX_INTENSITY "@PJL SET LESSPAPERCURL=OFF\n@PJL SET FIXINTENSITYUP=ON\n"
#define PJL_NORMAL "@PJL SET APTMODE=OFF\n"
#define PJL_FINE "@PJL SET APTMODE=ON4\n"
// The gray line comes before the black one, and both stand between the APTMODE line and PJL_END.
// AutoFineGreyAndBlack fixes that order.
#define PJL_GREY "@PJL SET IMPROVEGRAY=ON\n"
#define PJL_BLACK "@PJL SET UCRGCRFORIMAGE=ON\n"
#define PJL_END "@PJL SET RESOLUTION=600\n@PJL ENTER LANGUAGE=QVPDL\n"

using namespace PrintFlag;
// The paper option and the two flags behave differently in grayscale. PaperOptionInMono still
// expects FIXINTENSITYUP=ON, but MonoGreyAndBlack sets both flags and expects neither of their
// lines. A null paper option gives the same two OFF lines as an unknown text.
INSTANTIATE_TEST_SUITE_P(
    Variants, JobHeaderTest,
    testing::Values(
        HeaderCase{"ColourNormal", 1, 1, 0, "OFF",
                   PJL_START PJL_COLOR PJL_PAPER_OFF PJL_NORMAL PJL_END},
        HeaderCase{"ColourAuto", 2, 1, 0, "OFF",
                   PJL_START PJL_AUTO PJL_PAPER_OFF PJL_NORMAL PJL_END},
        HeaderCase{"Mono", 0, 1, 0, "OFF", PJL_START PJL_GRAY PJL_PAPER_OFF PJL_NORMAL PJL_END},
        HeaderCase{"ColourFine", 1, 2, 0, "OFF",
                   PJL_START PJL_COLOR PJL_PAPER_OFF PJL_FINE PJL_END},
        HeaderCase{"MonoFine", 0, 2, 0, "OFF", PJL_START PJL_GRAY PJL_PAPER_OFF PJL_FINE PJL_END},
        HeaderCase{"LessPaperCurl", 1, 1, 0, "QVLessPaperCurl",
                   PJL_START PJL_COLOR PJL_LESS_CURL PJL_NORMAL PJL_END},
        HeaderCase{"FixIntensity", 1, 1, 0, "QVFixIntensity",
                   PJL_START PJL_COLOR PJL_FIX_INTENSITY PJL_NORMAL PJL_END},
        HeaderCase{"NoPaperSetting", 1, 1, 0, nullptr,
                   PJL_START PJL_COLOR PJL_PAPER_OFF PJL_NORMAL PJL_END},
        // The whole text must match, not only its beginning.
        HeaderCase{"LongerThanLessPaperCurl", 1, 1, 0, "QVLessPaperCurlX",
                   PJL_START PJL_COLOR PJL_PAPER_OFF PJL_NORMAL PJL_END},
        HeaderCase{"LongerThanFixIntensity", 1, 1, 0, "QVFixIntensityUp",
                   PJL_START PJL_COLOR PJL_PAPER_OFF PJL_NORMAL PJL_END},
        HeaderCase{"PrefixOfLessPaperCurl", 1, 1, 0, "QVLess",
                   PJL_START PJL_COLOR PJL_PAPER_OFF PJL_NORMAL PJL_END},
        HeaderCase{"PaperOptionInMono", 0, 1, 0, "QVFixIntensity",
                   PJL_START PJL_GRAY PJL_FIX_INTENSITY PJL_NORMAL PJL_END},
        HeaderCase{"ColourGrey", 1, 1, kImproveGray, "OFF",
                   PJL_START PJL_COLOR PJL_PAPER_OFF PJL_NORMAL PJL_GREY PJL_END},
        HeaderCase{"ColourBlack", 1, 1, kEnhanceBlack, "OFF",
                   PJL_START PJL_COLOR PJL_PAPER_OFF PJL_NORMAL PJL_BLACK PJL_END},
        HeaderCase{"AutoFineGreyAndBlack", 2, 2, kImproveGray | kEnhanceBlack, "QVLessPaperCurl",
                   PJL_START PJL_AUTO PJL_LESS_CURL PJL_FINE PJL_GREY PJL_BLACK PJL_END},
        HeaderCase{"MonoGreyAndBlack", 0, 1, kImproveGray | kEnhanceBlack, "OFF",
                   PJL_START PJL_GRAY PJL_PAPER_OFF PJL_NORMAL PJL_END},
        // Toner save acts through the tables; the header always says OFF.
        HeaderCase{"TonerSave", 1, 1, kTonerSave, "OFF",
                   PJL_START PJL_COLOR PJL_PAPER_OFF PJL_NORMAL PJL_END}),
    [](const auto& info) { return std::string(info.param.name); });

// The lines member holds settings text, one key=value per line. A key left out takes its default:
// the FixIntensity case names no QVMonoColor and expects PJL_AUTO.
struct SettingsHeaderCase {
  const char* name;
  const char* lines;
  const char* pjl;
};

class SettingsHeaderTest : public testing::TestWithParam<SettingsHeaderCase> {};

// The job start writes the header from the settings file's values.
TEST_P(SettingsHeaderTest, StartJobWritesTheHeader) {
  test::SettingsJob job(GetParam().lines);
  test::TempDir tables;
  test::MemoryFile file;
  JobContext context(file.get());
  context.settings = job.table;
  // The path is handed over with its closing slash already added.
  context.tableDirectory = tables.path() + "/";
  // Unlike in DeviceCapture, device.out is not set here. The header must still arrive in file,
  // which only the context was given, so startJob has to connect the two.
  DeviceContext device;
  BandDescriptor band;
  JobState state;
  // JobState holds plain pointers to these locals, so they must outlive every use of state.
  state.params = &job.params;
  state.device = &device;
  state.band = &band;
  ASSERT_EQ(startJob(context, job.settings, state), 0);
  // Compared before endJob runs, so nothing written at the end of the job can mix with the header.
  EXPECT_EQ(file.bytes(),
            test::concat({kUel, test::toBytes(GetParam().pjl), kStreamHeader, kSessionAndSource}));
  endJob(context);
}

// MonoGreyBlack repeats the grayscale rule through the settings: QVGray and QVEnhanceBlkPrt are
// both ON, yet no line for either is expected.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsHeaderTest,
    testing::Values(
        SettingsHeaderCase{"Defaults", "", PJL_START PJL_AUTO PJL_PAPER_OFF PJL_FINE PJL_END},
        SettingsHeaderCase{
            "LessPaperCurl",
            "QVResolution=Normal\nQVMonoColor=FullColor\nQVImproveOutput=QVLessPaperCurl\n",
            PJL_START PJL_COLOR PJL_LESS_CURL PJL_NORMAL PJL_END},
        SettingsHeaderCase{"FixIntensity", "QVResolution=Normal\nQVImproveOutput=QVFixIntensity\n",
                           PJL_START PJL_AUTO PJL_FIX_INTENSITY PJL_NORMAL PJL_END},
        SettingsHeaderCase{"FineGreyBlack", "QVResolution=Fine\nQVGray=ON\nQVEnhanceBlkPrt=ON\n",
                           PJL_START PJL_AUTO PJL_PAPER_OFF PJL_FINE PJL_GREY PJL_BLACK PJL_END},
        SettingsHeaderCase{"MonoGreyBlack",
                           "QVResolution=Normal\nQVMonoColor=Mono\nQVGray=ON\nQVEnhanceBlkPrt=ON\n",
                           PJL_START PJL_GRAY PJL_PAPER_OFF PJL_NORMAL PJL_END}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JobHeader, NineLinesOfTheColourJob) {
  PrintParams p;
  p.colorMode = 1;
  p.resolution = 1;
  DeviceCapture capture;
  setupJobDevice(capture.device, p, 0);
  writeJobHeader(capture.device, "OFF");
  const Bytes bytes = capture.bytes();
  // Guards the iterator arithmetic below, which would run past the end if the output were shorter
  // than the UEL.
  ASSERT_GT(bytes.size(), kUel.size());
  const std::string text(bytes.begin() + kUel.size(), bytes.end());
  // Cuts at the first ')', the start of the stream header. The PJL lines contain no such
  // character, so the cut cannot come too early.
  const std::string pjl = text.substr(0, text.find(')'));
  // PJL_START, the colour pair, the paper pair and PJL_END give two lines each and APTMODE gives
  // one: 2+2+2+2+1 = 9.
  EXPECT_EQ(std::count(pjl.begin(), pjl.end(), '\n'), 9);
  EXPECT_EQ(pjl.find('\r'), std::string::npos);
}

TEST(JobTrailer, ClosesTheSessionOnce) {
  DeviceCapture capture;
  PrintParams p;
  p.colorMode = 1;
  setupJobDevice(capture.device, p, 0);
  writeJobHeader(capture.device, nullptr);
  // Remembered so that the comparison below covers only what the two trailer calls add.
  const std::size_t headerSize = capture.bytes().size();

  writeJobTrailer(capture.device);
  EXPECT_FALSE(capture.device.sessionOpen);
  writeJobTrailer(capture.device);
  const Bytes bytes = capture.bytes();
  ASSERT_GE(bytes.size(), headerSize);
  // The bytes 49 and 42 close the data source and the session. FlushesTheJob finds both UELs after
  // a single call, so the second call here must add nothing.
  EXPECT_EQ(Bytes(bytes.begin() + static_cast<long>(headerSize), bytes.end()),
            test::concat({hex("49 42"), kUel, kUel}));
}

// With no header written, sessionOpen is still false. The trailer must then add no closing bytes
// but still push out what the stream holds.
TEST(JobTrailer, WithoutHeaderOnlyFlushes) {
  test::CountingSink sink({}, /*buffered=*/true);
  OutputStream out(sink.get());
  DeviceContext device;
  device.out = &out;
  writeBytes(out, "x", 1);  // still in the stream's buffer
  writeJobTrailer(device);
  EXPECT_EQ(sink.bytes(), test::toBytes("x"));
}

TEST(JobTrailer, FlushesTheJob) {
  // A buffered sink receives data only when it is flushed or its buffer fills. The closing bytes
  // can be seen here, before the sink is closed, only because the trailer flushed them.
  test::CountingSink sink({}, /*buffered=*/true);
  OutputStream out(sink.get());
  DeviceContext device;
  device.out = &out;
  PrintParams p;
  setupJobDevice(device, p, 0);
  writeJobHeader(device, nullptr);
  writeJobTrailer(device);
  const Bytes& bytes = sink.bytes();
  ASSERT_GE(bytes.size(), 20u);
  // The last 20 bytes are the two closing operators and two UELs of nine bytes each: 2+9+9.
  EXPECT_EQ(Bytes(bytes.end() - 20, bytes.end()), test::concat({hex("49 42"), kUel, kUel}));
}

}  // namespace
}  // namespace qv
