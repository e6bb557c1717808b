#pragma once
// What a print job asks for in IPP's terms, and the settings it prints with.
// The printer application hands every job's attributes over in this form; the
// option table turns them into the (key, value) pairs of the job's settings.
// Nothing here knows the printing framework.
#include <cups/raster.h>

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/printer_options.h"

namespace qv {

using SettingPairs = std::vector<std::pair<std::string, std::string>>;

struct JobRequest {
  std::string format;  // the document's MIME type
  int copies = 1;
  bool collate = true;    // multiple-document-handling: collated copies
  std::string media;      // PWG media size name
  std::string source;     // media-source keyword
  std::string type;       // media-type keyword
  std::string colorMode;  // print-color-mode keyword
  std::string quality;    // print-quality keyword
  std::string sides;      // sides keyword
  SettingPairs vendor;    // the printer's own attributes: name, value as text
};

// The standard IPP attributes the framework itself validates and hands over;
// every other row of the option table is a vendor attribute of the printer.
bool isVendorOption(const PrinterOption& option);
std::vector<const PrinterOption*> vendorOptions();

// Formats whose pages the framework repeats itself for copies: their jobs print
// each page once, or a job of three copies would print nine.
bool repeatsPagesForCopies(std::string_view format);

// Copies the front end makes by feeding the whole document again: collated
// copies of a document the framework does not repeat. The job loop makes the
// uncollated ones (the Copies setting).
int collatedCopies(const JobRequest& request);

// The settings of a job for the model, whose first page has this header. The
// sheet of the raster decides the paper size, then the requested media; a grey
// raster prints in monochrome, whatever the colour mode asked for. A value the
// table does not know leaves its option at the default.
SettingPairs jobSettings(const PrinterModel& model, const JobRequest& request,
                         const cups_page_header2_t& firstPage);

// "" when the printer application takes a page of this header: 8-bit sRGB or
// sGray, as it advertises, and what the printer takes; else why not, in one
// line for the job's message.
std::string rasterProblem(const cups_page_header2_t& header);

// The IEEE 1284 device ID of a model, and the model a device ID names (nullptr
// for none of the family).
std::string deviceIdOf(const PrinterModel& model);
const PrinterModel* modelOfDeviceId(std::string_view deviceId);

}  // namespace qv
