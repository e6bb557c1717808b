/*
 * Turns the IPP keywords of a job request and the header of its first raster page into setting
 * pairs, by lookups in the printer's option, paper and model tables. Standard attributes are
 * mapped one by one in jobSettings, and the rest of the option table follows in a loop. The copy
 * count is split between collatedCopies and the Copies setting, so the two must change together.
 * jobSettings does not check the raster, which is the work of rasterProblem. Device IDs are built
 * and recognised by a pair of functions that share one text format. Nothing here keeps state
 * between calls.
 */
#include "app/job_request.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "raster/raster_page.h"

namespace qv {
namespace {

// The vendor loop of jobSettings skips these keywords, so one added here needs its own line there
// or the job loses it.
constexpr std::string_view kStandardAttributes[] = {
    "media", "media-source", "media-type", "print-color-mode", "print-quality", "sides", "copies",
};

// The result is dereferenced unchecked: the key must be one the option table has.
const PrinterOption& optionOf(std::string_view key) {
  return *printerOption(key);
}

// The setting of an option's IPP keyword, or its default for a keyword it does
// not have.
std::string settingOf(const PrinterOption& option, std::string_view ipp) {
  const OptionChoice* choice = choiceOfIpp(option, ipp);
  return choice ? choice->setting : option.defaultOption().setting;
}

// A number of a numeric option, within its range; the default for text that
// is not a whole number.
std::string numberOf(const PrinterOption& option, const std::string& text) {
  // strtol reports overflow only through errno, which has to be cleared first. Empty text needs
  // its own test, since the end pointer then stands on the terminator as it does after a good
  // number. "12x" gives the default, while a whole number beyond the range gives the nearest
  // limit.
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0) return std::to_string(option.defaultValue);
  return std::to_string(std::clamp<long>(n, option.min, option.max));
}

bool monochrome(std::string_view colorMode) {
  return colorMode == "monochrome" || colorMode == "auto-monochrome" ||
         colorMode == "process-monochrome" || colorMode == "bi-level" ||
         colorMode == "process-bi-level";
}

const PaperSize* paperOfPwg(std::string_view pwg) {
  for (const PaperSize& p : kPaperSizes) {
    if (pwg == p.pwg) return &p;
  }
  return nullptr;
}

}  // namespace

bool isVendorOption(const PrinterOption& option) {
  return std::find(std::begin(kStandardAttributes), std::end(kStandardAttributes), option.ipp) ==
         std::end(kStandardAttributes);
}

std::vector<const PrinterOption*> vendorOptions() {
  std::vector<const PrinterOption*> vendor;
  for (const PrinterOption& o : kPrinterOptions) {
    if (isVendorOption(o)) vendor.push_back(&o);
  }
  return vendor;
}

bool repeatsPagesForCopies(std::string_view format) {
  return format == "image/png" || format == "image/jpeg";
}

// For three collated copies of a raster document this gives 3 and jobSettings writes Copies 1;
// uncollated, it gives 1 and Copies is 3. For a PNG or JPEG both are 1. Multiplying the two
// therefore never counts a copy twice.
int collatedCopies(const JobRequest& request) {
  if (repeatsPagesForCopies(request.format) || !request.collate) return 1;
  const PrinterOption& copies = optionOf("Copies");
  return std::clamp(request.copies, copies.min, copies.max);
}

SettingPairs jobSettings(const PrinterModel& model, const JobRequest& request,
                         const cups_page_header2_t& firstPage) {
  SettingPairs pairs;
  const PaperSize* paper = paperOfHeader(firstPage);
  if (!paper) paper = paperOfPwg(request.media);
  // Neither the sheet nor the media is one of the family's: the default size,
  // and the raster is padded or cropped to it.
  if (paper) pairs.emplace_back("PageSize", paper->setting);

  pairs.emplace_back("InputSlot", settingOf(optionOf("InputSlot"), request.source));
  pairs.emplace_back("MediaType", settingOf(optionOf("MediaType"), request.type));

  const bool grayRaster = firstPage.cupsColorSpace == CUPS_CSPACE_SW ||
                          firstPage.cupsColorSpace == CUPS_CSPACE_W ||
                          firstPage.cupsColorSpace == CUPS_CSPACE_K;
  const PrinterOption& color = optionOf("QVMonoColor");
  // The several monochrome keywords are folded into one before the lookup, because a keyword the
  // option lacks would fall back to its default.
  pairs.emplace_back("QVMonoColor", settingOf(color, grayRaster || monochrome(request.colorMode)
                                                         ? "monochrome"
                                                         : request.colorMode));

  pairs.emplace_back("QVResolution", settingOf(optionOf("QVResolution"), request.quality));

  const PrinterOption& duplex = optionOf("Duplex");
  // A model without a duplex unit ignores the requested sides.
  pairs.emplace_back(
      "Duplex", model.duplex ? settingOf(duplex, request.sides) : duplex.defaultOption().setting);

  // The job loop's copies are uncollated: every page its copies in a row.
  const PrinterOption& copies = optionOf("Copies");
  const bool elsewhere = repeatsPagesForCopies(request.format) || request.collate;
  const int n = elsewhere ? 1 : request.copies;
  pairs.emplace_back("Copies", std::to_string(std::clamp(n, copies.min, copies.max)));
  pairs.emplace_back("Collate", "OFF");

  for (const PrinterOption* option : vendorOptions()) {
    // When a name is given twice, the first value wins.
    const auto given = std::find_if(
        request.vendor.begin(), request.vendor.end(),
        [&](const std::pair<std::string, std::string>& v) { return v.first == option->ipp; });
    std::string value;
    if (option->numeric()) {
      value = given == request.vendor.end() ? std::to_string(option->defaultValue)
                                            : numberOf(*option, given->second);
    } else {
      value = given == request.vendor.end() ? option->defaultOption().setting
                                            : settingOf(*option, given->second);
    }
    pairs.emplace_back(option->key, value);
  }
  return pairs;
}

std::string rasterProblem(const cups_page_header2_t& h) {
  // Device RGB, white and black pass the printer's own check, but only sRGB
  // and sGray are advertised: a client that sends anything else has not read
  // what the printer said.
  if (h.cupsColorSpace != CUPS_CSPACE_SRGB && h.cupsColorSpace != CUPS_CSPACE_SW) {
    return "unsupported raster colour space " + std::to_string(h.cupsColorSpace) +
           " (sRGB or sGray only)";
  }
  return checkRasterHeader(h);
}

std::string deviceIdOf(const PrinterModel& model) {
  std::string_view mdl = model.makeAndModel;
  const std::string_view make = kManufacturer;
  // The extra character removed is the separator after the make; the size test keeps the removal
  // within the text.
  if (mdl.substr(0, make.size()) == make && mdl.size() > make.size()) {
    mdl.remove_prefix(make.size() + 1);
  }
  return "MFG:" + std::string(make) + ";MDL:" + std::string(mdl) + ";CMD:PJL,QVPDL;CLS:PRINTER;";
}

const PrinterModel* modelOfDeviceId(std::string_view id) {
  std::string_view make, mdl;
  while (!id.empty()) {
    // The last pair may lack its semicolon: both minimums then stop at the end of the text.
    // "MFG:a;MDL:b" is cut by 6 characters, then by 5, which ends the loop.
    const std::size_t end = std::min(id.find(';'), id.size());
    const std::string_view pair = id.substr(0, end);
    id.remove_prefix(std::min(end + 1, id.size()));
    const std::size_t colon = pair.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = pair.substr(0, colon), value = pair.substr(colon + 1);
    if (key == "MFG" || key == "MANUFACTURER") make = value;
    if (key == "MDL" || key == "MODEL") mdl = value;
  }
  if (make != kManufacturer) return nullptr;
  for (const PrinterModel& m : kPrinterModels) {
    // The delimiters on both sides demand the whole name, so a model whose name merely begins
    // another's is not mistaken for it.
    if (deviceIdOf(m).find(";MDL:" + std::string(mdl) + ";") != std::string::npos) return &m;
  }
  return nullptr;
}

}  // namespace qv
