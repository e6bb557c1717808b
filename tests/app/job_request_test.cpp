// A job's IPP attributes become its settings through the option table: every
// value reaches its settings row, unknown values leave the default, and the
// raster's own page decides the size and whether it prints in colour.
#include "app/job_request.h"

#include <gtest/gtest.h>

#include <map>

#include "app_test_support.h"
#include "settings/settings_table.h"

namespace qv {
namespace {

using test::paperNamedOrDie;
using test::sheetHeader;

// Collects the pairs of jobSettings by key. A map would hide a repeated key, so a failed emplace
// is reported as a test failure.
std::map<std::string, std::string> settingsOf(const JobRequest& r, const cups_page_header2_t& h,
                                              const char* model = "qvc520") {
  std::map<std::string, std::string> m;
  for (const auto& [key, value] : jobSettings(*printerModel(model), r, h)) {
    EXPECT_TRUE(m.emplace(key, value).second) << key << " twice";
  }
  return m;
}

// What the settings table holds after the pairs were read as a settings file
// would be; the messages of the reader must stay empty.
std::string tableValue(const SettingPairs& pairs, const char* key, const char* model) {
  SettingsTable table;
  std::vector<SettingPair> view;
  // The views point into the strings of pairs, so the loop binds by reference; with copies they
  // would dangle after each round.
  for (const auto& [k, v] : pairs) view.push_back({k, v});
  // Capture starts just before the reader runs and must be ended by GetCapturedStderr before
  // another one can begin, as this helper is called many times in one test.
  testing::internal::CaptureStderr();
  EXPECT_EQ(buildSettings(table, model, view), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const char* value = lookupSetting(table, key);
  // A missing text becomes a visible word, because building a std::string from a null pointer is
  // undefined.
  return value ? value : "(none)";
}

// One change to a standard A4 job and the one setting it should produce. The change is a plain
// function pointer, so its lambda cannot capture anything.
struct Case {
  const char* name;
  void (*change)(JobRequest&, cups_page_header2_t&);
  const char* key;
  const char* value;  // "" for a key that must be missing
  const char* model = "qvc520";
};

class JobSettingsTest : public testing::TestWithParam<Case> {};

// Every case starts from the same PDF job on A4 in sRGB, so a case states just what differs from
// it.
TEST_P(JobSettingsTest, Maps) {
  const Case& c = GetParam();
  JobRequest r;
  r.format = "application/pdf";
  r.media = "iso_a4_210x297mm";
  cups_page_header2_t h = sheetHeader(paperNamedOrDie("A4"));
  c.change(r, h);
  const auto s = settingsOf(r, h, c.model);
  // An empty value asks for the key's absence, which differs from a key sent with its default: the
  // table then keeps whatever default it has.
  if (*c.value == '\0') {
    EXPECT_EQ(s.count(c.key), 0u);
  } else {
    // Stops the test here when the key is missing, since at() would throw.
    ASSERT_EQ(s.count(c.key), 1u) << c.key;
    EXPECT_EQ(s.at(c.key), c.value);
  }
}

// The last argument names each test after its case, so the names must be unique and made of
// characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(
    Cases, JobSettingsTest,
    testing::Values(
        // The raster's sheet decides; the media names it when the sheet is none
        // of the family's; neither leaves the default.
        Case{"sizeOfTheSheet",
             [](JobRequest& r, cups_page_header2_t& h) {
               // Sheet and media disagree on purpose: Legal in the result proves that the sheet
               // was used.
               h = sheetHeader(paperNamedOrDie("Legal"));
               r.media = "iso_a4_210x297mm";
             },
             "PageSize", "Legal"},
        Case{"rotatedSheet",
             [](JobRequest&, cups_page_header2_t& h) {
               h = sheetHeader(paperNamedOrDie("PRA5Rotated"));
             },
             "PageSize", "PRA5Rotated"},
        Case{"sizeOfTheMedia",
             [](JobRequest& r, cups_page_header2_t& h) {
               // A width of 500 points, where A4 has 595, with the height left alone matches no
               // known sheet, so the media has to decide.
               h.PageSize[0] = 500;
               r.media = "na_index-3x5_3x5in";
             },
             "PageSize", "Qv3x5"},
        Case{"noSizeOfTheFamily",
             [](JobRequest& r, cups_page_header2_t& h) {
               // Here the media is unknown as well, so no PageSize pair may be sent at all.
               h.PageSize[0] = 500;
               r.media = "iso_a3_297x420mm";
             },
             "PageSize", ""},
        Case{"tray", [](JobRequest& r, cups_page_header2_t&) { r.source = "by-pass-tray"; },
             "InputSlot", "MPTray"},
        Case{"unknownTray", [](JobRequest& r, cups_page_header2_t&) { r.source = "tray-9"; },
             "InputSlot", "AutoSelect"},
        Case{"mediaType", [](JobRequest& r, cups_page_header2_t&) { r.type = "labels"; },
             "MediaType", "Label"},
        Case{"colour", [](JobRequest& r, cups_page_header2_t&) { r.colorMode = "color"; },
             "QVMonoColor", "Auto"},
        Case{"auto", [](JobRequest& r, cups_page_header2_t&) { r.colorMode = "auto"; },
             "QVMonoColor", "Auto"},
        Case{"monochromeAsked",
             [](JobRequest& r, cups_page_header2_t&) { r.colorMode = "monochrome"; }, "QVMonoColor",
             "Mono"},
        Case{"greyRasterWhateverAsked",
             [](JobRequest& r, cups_page_header2_t& h) {
               r.colorMode = "color";
               // The asked colour mode stays "color"; the grey colour space of the page overrides
               // it.
               h = sheetHeader(paperNamedOrDie("A4"), CUPS_CSPACE_SW);
             },
             "QVMonoColor", "Mono"},
        Case{"high", [](JobRequest& r, cups_page_header2_t&) { r.quality = "high"; },
             "QVResolution", "Fine"},
        Case{"draftIsNormal", [](JobRequest& r, cups_page_header2_t&) { r.quality = "draft"; },
             "QVResolution", "Normal"},
        Case{"longEdge",
             [](JobRequest& r, cups_page_header2_t&) { r.sides = "two-sided-long-edge"; }, "Duplex",
             "DuplexNoTumble"},
        Case{"shortEdge",
             [](JobRequest& r, cups_page_header2_t&) { r.sides = "two-sided-short-edge"; },
             "Duplex", "DuplexTumble"},
        Case{"noDuplexUnit",
             [](JobRequest& r, cups_page_header2_t&) { r.sides = "two-sided-long-edge"; }, "Duplex",
             "None", "qvl410"},
        // Copies: collated ones and those of repeated images are made outside
        // the job loop, which only ever makes uncollated ones.
        Case{"collatedCopies", [](JobRequest& r, cups_page_header2_t&) { r.copies = 3; }, "Copies",
             "1"},
        Case{"uncollatedCopies",
             [](JobRequest& r, cups_page_header2_t&) {
               r.copies = 3;
               // Without collation the job loop makes the copies itself, so the full count reaches
               // the row.
               r.collate = false;
             },
             "Copies", "3"},
        Case{"uncollatedCopiesOfAnImage",
             [](JobRequest& r, cups_page_header2_t&) {
               // The same request as the case before except for the format, which alone brings the
               // count down to 1.
               r.format = "image/png";
               r.copies = 3;
               r.collate = false;
             },
             "Copies", "1"},
        Case{"tooManyCopies",
             [](JobRequest& r, cups_page_header2_t&) {
               // A count that is too high is lowered to the limit of 999, not replaced by the
               // default of 1.
               r.copies = 5000;
               r.collate = false;
             },
             "Copies", "999"},
        Case{"vendorKeyword",
             [](JobRequest& r, cups_page_header2_t&) {
               r.vendor = {{"improve-output", "fix-intensity"}};
             },
             "QVImproveOutput", "QVFixIntensity"},
        Case{"vendorKeywordUnknown",
             [](JobRequest& r, cups_page_header2_t&) {
               // An unknown keyword still yields a pair, holding the default, unlike an unknown
               // size.
               r.vendor = {{"toner-save", "maybe"}};
             },
             "TonerSaveMode", "OFF"},
        Case{"vendorNumber",
             [](JobRequest& r, cups_page_header2_t&) {
               r.vendor = {{"brightness", "-15"}};
             },
             "Brightness", "-15"},
        Case{"vendorNumberBeyondItsRange",
             [](JobRequest& r, cups_page_header2_t&) {
               // 90 is cut to the upper limit of 20 and does not fall back to the default 0.
               r.vendor = {{"saturation", "90"}};
             },
             "Saturation", "20"},
        Case{"vendorNumberNotANumber",
             [](JobRequest& r, cups_page_header2_t&) {
               // The whole text has to be a number. The settings reader would take "5x" as 5, so
               // the expected 0 shows that the text is turned down before it gets there.
               r.vendor = {{"contrast", "5x"}};
             },
             "Contrast", "0"},
        Case{"vendorDefault", [](JobRequest&, cups_page_header2_t&) {}, "QVSkipBlank", "OFF"}),
    [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Every choice of every option, asked for by its IPP keyword, ends up in its
// settings row through the settings reader.
TEST(JobSettings, EveryIppChoiceReachesItsSettingsRow) {
  // Walks the option table itself, so a choice added there is tested without a change here.
  for (const PrinterOption& option : kPrinterOptions) {
    for (const OptionChoice& choice : option.choices) {
      SCOPED_TRACE(std::string(option.ipp) + "=" + choice.ipp);
      JobRequest r;
      cups_page_header2_t h = sheetHeader(paperNamedOrDie("A4"));
      const std::string ipp = option.ipp;
      if (ipp == "media") {
        // The size is asked for through the sheet, as the page outranks the media attribute; the
        // choice's setting is also the name of its paper.
        h = sheetHeader(*paperNamed(choice.setting));
      } else if (ipp == "media-source") {
        r.source = choice.ipp;
      } else if (ipp == "media-type") {
        r.type = choice.ipp;
      } else if (ipp == "print-color-mode") {
        r.colorMode = choice.ipp;
      } else if (ipp == "print-quality") {
        r.quality = choice.ipp;
      } else if (ipp == "sides") {
        r.sides = choice.ipp;
      } else {
        // An option with neither a branch above nor vendor status stops the test, so a new
        // standard attribute cannot go by unnoticed.
        ASSERT_TRUE(isVendorOption(option));
        r.vendor = {{option.ipp, choice.ipp}};
      }
      // The chosen model needs a duplex unit, or the two-sided choices would come back as "None".
      // Rows are compared by text, which numeric rows do not have, so this suits enumerated
      // settings.
      EXPECT_EQ(tableValue(jobSettings(*printerModel("qvc510"), r, h), option.key, "qvc510"),
                choice.setting);
    }
  }
}

// Counterpart of the Copies cases above: of 4 collated copies of a document, this function reports
// 4 while the Copies row stays at 1.
TEST(JobSettings, CollatedCopiesAreTheFrontEndsForDocumentsOnly) {
  JobRequest r;
  r.copies = 4;
  for (const char* format : {"application/pdf", "image/pwg-raster", "image/urf"}) {
    r.format = format;
    EXPECT_EQ(collatedCopies(r), 4) << format;
  }
  // Collation is still on here, so the format alone makes the difference.
  r.format = "image/jpeg";
  EXPECT_EQ(collatedCopies(r), 1);
  r.format = "application/pdf";
  // With collation off the count moves to the Copies row, and 1 is left for this function.
  r.collate = false;
  EXPECT_EQ(collatedCopies(r), 1);
}

struct RasterCase {
  const char* name;
  void (*change)(cups_page_header2_t&);
  const char* error;  // a part of the message; "" for a page that prints
};

class RasterProblemTest : public testing::TestWithParam<RasterCase> {};

// Starts from an accepted A4 page in sRGB, so a refusal can come only from the case's change.
TEST_P(RasterProblemTest, OnlyWhatIsAdvertised) {
  cups_page_header2_t h = sheetHeader(paperNamedOrDie("A4"));
  GetParam().change(h);
  const std::string why = rasterProblem(h);
  // A page that prints needs its own branch: searching for an empty text succeeds in any message
  // and would prove nothing.
  if (*GetParam().error == '\0') {
    EXPECT_EQ(why, "");
  } else {
    EXPECT_NE(why.find(GetParam().error), std::string::npos) << why;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RasterProblemTest,
    testing::Values(
        RasterCase{"srgb", [](cups_page_header2_t&) {}, ""},
        RasterCase{
            "sgray",
            [](cups_page_header2_t& h) { h = sheetHeader(paperNamedOrDie("A4"), CUPS_CSPACE_SW); },
            ""},
        // Device RGB and black pass the printer's own check but were never
        // advertised.
        RasterCase{"deviceRgb", [](cups_page_header2_t& h) { h.cupsColorSpace = CUPS_CSPACE_RGB; },
                   "colour space 1 (sRGB or sGray only)"},
        RasterCase{
            "black",
            [](cups_page_header2_t& h) { h = sheetHeader(paperNamedOrDie("A4"), CUPS_CSPACE_K); },
            "colour space 3"},
        RasterCase{"300dpi",
                   [](cups_page_header2_t& h) { h.HWResolution[0] = h.HWResolution[1] = 300; },
                   "300x300 dpi"},
        RasterCase{"sixteenBits",
                   [](cups_page_header2_t& h) {
                     // All three fields change together, 3 channels of 16 bits giving 48 bits per
                     // pixel and twice the bytes per line, so the header stays consistent and the
                     // depth alone is at fault.
                     h.cupsBitsPerColor = 16;
                     h.cupsBitsPerPixel = 48;
                     h.cupsBytesPerLine *= 2;
                   },
                   "16 bits per colour"}),
    [](const testing::TestParamInfo<RasterCase>& i) { return std::string(i.param.name); });

TEST(DeviceId, NamesEachModelAndFindsItBack) {
  for (const PrinterModel& m : kPrinterModels) {
    const std::string id = deviceIdOf(m);
    // Compares addresses: the lookup must return the element of kPrinterModels itself, which is
    // why the loop takes m by reference.
    EXPECT_EQ(modelOfDeviceId(id), &m) << id;
  }
  // Pins the exact text, which the round trip above would not notice changing.
  EXPECT_EQ(deviceIdOf(*printerModel("qvm640")),
            "MFG:Quorvel;MDL:QV-M640;CMD:PJL,QVPDL;CLS:PRINTER;");
  // The long key names, another order of the fields and a missing class must be understood too.
  EXPECT_EQ(modelOfDeviceId("MANUFACTURER:Quorvel;COMMAND SET:PJL;MODEL:QV-L410;"),
            printerModel("qvl410"));
  // Maker and model both have to match: first the model is unknown, then the maker is a different
  // one.
  EXPECT_EQ(modelOfDeviceId("MFG:Quorvel;MDL:QV-C999;"), nullptr);
  EXPECT_EQ(modelOfDeviceId("MFG:Other;MDL:QV-C510;"), nullptr);
  EXPECT_EQ(modelOfDeviceId(""), nullptr);
}

}  // namespace
}  // namespace qv
