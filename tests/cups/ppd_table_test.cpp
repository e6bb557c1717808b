// The compiled PPDs against the printer-option table: every option, choice,
// text, default and code that the filter reads back from the page header, the
// page sizes' imageable areas against the printable sizes, and each model's
// names, device ID and duplex unit. The PPD text is read as text.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "raster/raster_page.h"
#include "settings/printer_options.h"

namespace qv {
namespace {

struct PpdChoice {
  std::string name, text, code;
};
struct PpdOption {
  std::string text, defaultChoice;
  std::vector<PpdChoice> choices;
};
struct Ppd {
  std::map<std::string, std::string> attributes;  // *Key: "value" (quotes removed)
  std::map<std::string, PpdOption> options;       // by keyword, from *OpenUI
  std::map<std::string, std::string> imageable;   // *ImageableArea name: "l b r t"
  std::map<std::string, std::string> dimension;   // *PaperDimension name: "w l"
};

std::string unquote(std::string v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

Ppd readPpd(const std::string& path) {
  Ppd ppd;
  std::ifstream in(path);
  std::string line, open;
  while (std::getline(in, line)) {
    if (!line.starts_with("*") || line.starts_with("*%")) continue;
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(1, colon - 1), value = line.substr(colon + 2);
    if (key.starts_with("OpenUI *")) {
      const std::string heading = key.substr(8);
      const std::size_t slash = heading.find('/');
      open = heading.substr(0, slash);
      ppd.options[open].text = slash == std::string::npos ? "" : heading.substr(slash + 1);
      continue;
    }
    if (key == "CloseUI") {
      open.clear();
      continue;
    }
    const std::size_t space = key.find(' ');
    if (space == std::string::npos) {
      if (!open.empty() && key == "Default" + open) ppd.options[open].defaultChoice = value;
      ppd.attributes[key] = unquote(value);
      continue;
    }
    const std::string keyword = key.substr(0, space), heading = key.substr(space + 1);
    const std::size_t slash = heading.find('/');
    const std::string name = heading.substr(0, slash);
    const std::string text = slash == std::string::npos ? "" : heading.substr(slash + 1);
    if (keyword == "ImageableArea") ppd.imageable[name] = unquote(value);
    if (keyword == "PaperDimension") ppd.dimension[name] = unquote(value);
    if (keyword == open) ppd.options[open].choices.push_back({name, text, unquote(value)});
  }
  return ppd;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::vector<double> numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> v;
  for (double d; in >> d;) v.push_back(d);
  return v;
}

// The PostScript a choice must carry for its header code.
std::string codeOf(const PrinterOption& option, const OptionChoice& choice) {
  switch (option.field) {
    case HeaderField::kMediaPosition:
      return "<</MediaPosition " + std::to_string(choice.code) + ">>setpagedevice";
    case HeaderField::kMediaType:
      return std::string("<</MediaType(") + choice.ppd + ")/cupsMediaType " +
             std::to_string(choice.code) + ">>setpagedevice";
    case HeaderField::kDuplex:
      return choice.code == 0   ? "<</Duplex false>>setpagedevice"
             : choice.code == 1 ? "<</Duplex true/Tumble false>>setpagedevice"
                                : "<</Duplex true/Tumble true>>setpagedevice";
    case HeaderField::kInteger:
      return "<</cupsInteger" + std::to_string(option.integer) + " " + std::to_string(choice.code) +
             ">>setpagedevice";
    default:
      return "";
  }
}

class PpdTest : public testing::TestWithParam<PrinterModel> {
 protected:
  void SetUp() override {
    path_ = std::string(QV_PPD_DIR) + "/" + lower(GetParam().pcFileName);
    ppd_ = readPpd(path_);
    ASSERT_FALSE(ppd_.attributes.empty()) << "no PPD at " << path_;
  }
  std::string path_;
  Ppd ppd_;
};

TEST_P(PpdTest, ModelNamesDeviceIdAndFilter) {
  const PrinterModel& m = GetParam();
  const std::string model = std::string(m.makeAndModel).substr(std::strlen(kManufacturer) + 1);
  EXPECT_EQ(ppd_.attributes["PCFileName"], m.pcFileName);
  EXPECT_EQ(ppd_.attributes["Manufacturer"], kManufacturer);
  EXPECT_EQ(ppd_.attributes["ModelName"], m.makeAndModel);
  EXPECT_EQ(ppd_.attributes["1284DeviceID"],
            std::string("MFG:") + kManufacturer + ";MDL:" + model + ";CMD:PJL,QVPDL;CLS:PRINTER;");
  EXPECT_EQ(ppd_.attributes["cupsFilter2"],
            "application/vnd.cups-raster application/vnd.qvpdl 100 rastertoqvpdl");
  EXPECT_EQ(ppd_.attributes["ColorDevice"], m.color ? "True" : "False");
  EXPECT_EQ(ppd_.attributes["cupsManualCopies"], "False");  // the filter makes uncollated copies
  EXPECT_EQ(ppd_.options.count("Duplex"), m.duplex ? 1u : 0u);

  // The one resolution names the model in cupsString0, where the filter reads it.
  const PpdOption& res = ppd_.options["Resolution"];
  ASSERT_EQ(res.choices.size(), 1u);
  EXPECT_EQ(res.defaultChoice, "600dpi");
  EXPECT_NE(res.choices[0].code.find("/HWResolution[600 600]/cupsBitsPerColor 8/"),
            std::string::npos);
  EXPECT_NE(res.choices[0].code.find(std::string("/cupsString0(") + m.name + ")"),
            std::string::npos);
}

TEST_P(PpdTest, EveryOptionOfTheTableWithItsChoicesAndCodes) {
  std::set<std::string> fromTable = {"Resolution", "PageRegion", "Collate", "media-source",
                                     "media-type"};
  for (const PrinterOption& option : kPrinterOptions) {
    if (*option.ppd == '\0') continue;  // copies: CUPS' own
    if (option.field == HeaderField::kDuplex && !GetParam().duplex) continue;
    SCOPED_TRACE(option.ppd);
    fromTable.insert(option.ppd);
    ASSERT_EQ(ppd_.options.count(option.ppd), 1u);
    const PpdOption& ppd = ppd_.options[option.ppd];
    // ppdc names the standard options itself (and CUPS translates them).
    if (option.field == HeaderField::kInteger) {
      EXPECT_EQ(ppd.text, option.text);
    }
    if (option.numeric()) {
      std::vector<std::string> names;
      for (int v = option.min; v <= option.max; v += option.step)
        names.push_back(std::to_string(v));
      ASSERT_EQ(ppd.choices.size(), names.size());
      for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(ppd.choices[i].name, names[i]);
        EXPECT_EQ(ppd.choices[i].code, "<</cupsInteger" + std::to_string(option.integer) + " " +
                                           names[i] + ">>setpagedevice");
      }
      EXPECT_EQ(ppd.defaultChoice, std::to_string(option.defaultValue));
      continue;
    }
    ASSERT_EQ(ppd.choices.size(), option.choices.size());
    EXPECT_EQ(ppd.defaultChoice, option.defaultOption().ppd);
    for (std::size_t i = 0; i < option.choices.size(); ++i) {
      const OptionChoice& c = option.choices[i];
      const PpdChoice& p = ppd.choices[i];
      SCOPED_TRACE(c.ppd);
      EXPECT_EQ(p.name, c.ppd);
      if (option.field != HeaderField::kDuplex) {
        EXPECT_EQ(p.text, c.text);
      }
      if (option.field == HeaderField::kColorSpace) {
        // Code 0 is grey: one channel (W 0, K 3, sGray 18); colour three (RGB 1, sRGB 19).
        const std::size_t at = p.code.find("/cupsColorSpace ");
        ASSERT_NE(at, std::string::npos);
        const int space = std::atoi(p.code.c_str() + at + 16);
        EXPECT_TRUE(c.code == 0 ? (space == 0 || space == 3 || space == 18)
                                : (space == 1 || space == 19))
            << space;
        EXPECT_NE(p.code.find("/cupsColorOrder 0"), std::string::npos);
      } else if (option.field == HeaderField::kPageSize) {
        const PaperSize& paper = kPaperSizes[c.code];
        const double w = paper.sheetWidth / 2540.0 * 72, l = paper.sheetLength / 2540.0 * 72;
        const std::vector<double> size = numbers(p.code.substr(p.code.find('[') + 1));
        ASSERT_GE(size.size(), 2u) << p.code;
        EXPECT_NEAR(size[0], w, 0.006);
        EXPECT_NEAR(size[1], l, 0.006);
        const std::vector<double> dim = numbers(ppd_.dimension[c.ppd]);
        ASSERT_EQ(dim.size(), 2u);
        EXPECT_NEAR(dim[0], w, 0.006);
        EXPECT_NEAR(dim[1], l, 0.006);
        // The printable area: 12 points in from the left and the top, the
        // printable pixels at 600 dpi wide and tall.
        const std::vector<double> area = numbers(ppd_.imageable[c.ppd]);
        ASSERT_EQ(area.size(), 4u);
        EXPECT_NEAR(area[0], kMarginPoints, 0.001);
        EXPECT_NEAR(dim[1] - area[3], kMarginPoints, 0.001);
        EXPECT_NEAR((area[2] - area[0]) * 600 / 72, paper.printWidth, 0.01);
        EXPECT_NEAR((area[3] - area[1]) * 600 / 72, paper.printHeight, 0.01);
      } else {
        EXPECT_EQ(p.code, codeOf(option, c));
      }
    }
  }
  // Nothing in the PPDs that the filter would not read back.
  for (const auto& [name, option] : ppd_.options) EXPECT_EQ(fromTable.count(name), 1u) << name;
}

// media-source and media-type by their IPP names: every tray and media type
// of the table under its IPP keyword, with the code of its InputSlot or
// MediaType choice, and a default that changes nothing.
TEST_P(PpdTest, IppNamesOfTraysAndMediaTypes) {
  for (const char* key : {"InputSlot", "MediaType"}) {
    const PrinterOption& option = *printerOption(key);
    SCOPED_TRACE(option.ipp);
    ASSERT_EQ(ppd_.options.count(option.ipp), 1u);
    const PpdOption& ppd = ppd_.options[option.ipp];
    EXPECT_EQ(ppd.defaultChoice, "None");
    ASSERT_EQ(ppd.choices.size(), option.choices.size() + 1);
    EXPECT_EQ(ppd.choices[0].name, "None");
    EXPECT_EQ(ppd.choices[0].code, "");
    for (std::size_t i = 0; i < option.choices.size(); ++i) {
      const OptionChoice& c = option.choices[i];
      EXPECT_EQ(ppd.choices[i + 1].name, c.ipp);
      EXPECT_EQ(ppd.choices[i + 1].text, c.text);
      EXPECT_EQ(ppd.choices[i + 1].code, codeOf(option, c));
    }
  }
  // After InputSlot and MediaType, so that their choice is the one that prints.
  std::ifstream in(path_);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("*OrderDependency: 20 AnySetup *media-source"), std::string::npos);
  EXPECT_NE(text.find("*OrderDependency: 20 AnySetup *media-type"), std::string::npos);
  EXPECT_NE(text.find("*OrderDependency: 10 AnySetup *InputSlot"), std::string::npos);
  EXPECT_NE(text.find("*OrderDependency: 10 AnySetup *MediaType"), std::string::npos);
}

// Collate is CUPS' own option (collate, multiple-document-handling): with it
// CUPS hands collated copies to the filter, which reads the choice from the
// integer where the header carries it.
TEST_P(PpdTest, CollateReachesTheFilter) {
  ASSERT_EQ(ppd_.options.count("Collate"), 1u);
  const PpdOption& collate = ppd_.options["Collate"];
  EXPECT_EQ(collate.defaultChoice, "False");
  ASSERT_EQ(collate.choices.size(), 2u);
  const std::string integer = "<</cupsInteger" + std::to_string(kCollateInteger) + " ";
  EXPECT_EQ(collate.choices[0].name, "False");
  EXPECT_EQ(collate.choices[0].code, integer + "1>>setpagedevice");
  EXPECT_EQ(collate.choices[1].name, "True");
  EXPECT_EQ(collate.choices[1].code, integer + "2>>setpagedevice");
  for (const PrinterOption& option : kPrinterOptions) {
    if (option.field == HeaderField::kInteger) {
      EXPECT_NE(option.integer, kCollateInteger);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, PpdTest, testing::ValuesIn(kPrinterModels),
                         [](const testing::TestParamInfo<PrinterModel>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
}  // namespace qv
