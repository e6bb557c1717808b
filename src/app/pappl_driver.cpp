// The drivers: one per model, each describing its printer from the option and
// media tables.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/job_request.h"
#include "app/pappl_adapter.h"
#include "settings/media_tables.h"
#include "settings/printer_options.h"

namespace qv::app {
namespace {

constexpr int kModelCount = static_cast<int>(std::size(kPrinterModels));

struct DriverList {
  std::vector<std::string> deviceIds;
  std::vector<pappl_pr_driver_t> drivers;
  DriverList() {
    for (const PrinterModel& m : kPrinterModels) deviceIds.push_back(deviceIdOf(m));
    for (int i = 0; i < kModelCount; ++i) {
      drivers.push_back({kPrinterModels[i].name, kPrinterModels[i].makeAndModel,
                         deviceIds[static_cast<std::size_t>(i)].c_str(), nullptr});
    }
  }
};

DriverList& driverList() {
  static DriverList list;
  return list;
}

// The margins of 12 points, in hundredths of a millimetre as IPP has them.
constexpr int kMargin = (kMarginPoints * 2540 + 36) / 72;

pappl_media_col_t mediaOf(const PaperSize& paper, const char* source, const char* type) {
  pappl_media_col_t m{};
  m.bottom_margin = m.top_margin = m.left_margin = m.right_margin = kMargin;
  m.size_width = paper.sheetWidth;
  m.size_length = paper.sheetLength;
  std::snprintf(m.size_name, sizeof m.size_name, "%s", paper.pwg);
  std::snprintf(m.source, sizeof m.source, "%s", source);
  std::snprintf(m.type, sizeof m.type, "%s", type);
  return m;
}

const PrinterOption& option(const char* key) {
  return *printerOption(key);
}

// The vendor attributes' supported values and defaults, from the table: the
// choices' keywords, or every step of a number's range.
void addVendorAttributes(ipp_t* attrs, pappl_pr_driver_data_t* data) {
  data->num_vendor = 0;
  for (const PrinterOption* o : vendorOptions()) {
    if (data->num_vendor == PAPPL_MAX_VENDOR) break;
    data->vendor[data->num_vendor++] = o->ipp;
    const std::string supported = std::string(o->ipp) + "-supported";
    const std::string defaultName = std::string(o->ipp) + "-default";
    if (o->numeric()) {
      std::vector<int> values;
      for (int v = o->min; v <= o->max; v += o->step) values.push_back(v);
      ippAddIntegers(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, supported.c_str(),
                     static_cast<int>(values.size()), values.data());
      ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, defaultName.c_str(), o->defaultValue);
    } else {
      std::vector<const char*> keywords;
      for (const OptionChoice& c : o->choices) keywords.push_back(c.ipp);
      ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported.c_str(),
                    static_cast<int>(keywords.size()), nullptr, keywords.data());
      ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, defaultName.c_str(), nullptr,
                   o->defaultOption().ipp);
    }
  }
}

void identify(pappl_printer_t* printer, pappl_identify_actions_t, const char* message) {
  // The printer takes no command to make itself known over a job connection:
  // the request is recorded, for whoever watches the log.
  papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer: %s",
                  message && *message ? message : "(no message)");
}

}  // namespace

int driverCount() {
  return kModelCount;
}

pappl_pr_driver_t* drivers() {
  return driverList().drivers.data();
}

const char* autoAddDriver(const char*, const char*, const char* deviceId, void*) {
  const PrinterModel* model = deviceId ? modelOfDeviceId(deviceId) : nullptr;
  return model ? model->name : nullptr;
}

bool describeDriver(pappl_system_t* system, const char* driverName, const char*, const char*,
                    pappl_pr_driver_data_t* data, ipp_t** attrs, void*) {
  const PrinterModel* model = printerModel(driverName ? driverName : "");
  if (!model) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "There is no driver named \"%s\".",
             driverName ? driverName : "");
    return false;
  }

  // The drivers' own format: it puts the program's document filters before
  // the framework's.
  data->format = kNativeFormat;
  data->identify_cb = identify;
  data->rstartjob_cb = startJob;
  data->rstartpage_cb = startPage;
  data->rwriteline_cb = writeLine;
  data->rendpage_cb = endPage;
  data->rendjob_cb = endJob;

  std::snprintf(data->make_and_model, sizeof data->make_and_model, "%s", model->makeAndModel);
  // The framework wants a speed; the models' own figures are not in the tables,
  // so this is a placeholder of the class, shown as pages-per-minute.
  data->ppm = 20;
  data->ppm_color = model->color ? 20 : 0;
  data->kind = PAPPL_KIND_DOCUMENT | PAPPL_KIND_ENVELOPE | PAPPL_KIND_POSTCARD;
  data->has_supplies = true;
  data->orient_default = IPP_ORIENT_PORTRAIT;
  data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
  data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;

  data->num_resolution = 1;
  data->x_resolution[0] = data->y_resolution[0] = 600;
  data->x_default = data->y_default = 600;
  if (model->color) {
    data->color_supported =
        PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME;
    data->color_default = PAPPL_COLOR_MODE_AUTO;
    data->raster_types = PAPPL_PWG_RASTER_TYPE_SRGB_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8;
  } else {
    data->color_supported = PAPPL_COLOR_MODE_MONOCHROME;
    data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
    data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8;
  }
  data->content_default = PAPPL_CONTENT_AUTO;
  data->quality_default = IPP_QUALITY_NORMAL;
  data->scaling_default = PAPPL_SCALING_AUTO;

  // The duplex unit turns the sheet itself: back sides come as they are.
  data->duplex = model->duplex ? PAPPL_DUPLEX_NORMAL : PAPPL_DUPLEX_NONE;
  data->sides_supported = PAPPL_SIDES_ONE_SIDED;
  if (model->duplex) {
    data->sides_supported |= PAPPL_SIDES_TWO_SIDED_LONG_EDGE | PAPPL_SIDES_TWO_SIDED_SHORT_EDGE;
  }
  data->sides_default = PAPPL_SIDES_ONE_SIDED;
  data->finishings = PAPPL_FINISHINGS_NONE;
  // Sheets come out on top, printed side down.
  data->num_bin = 1;
  data->bin[0] = "face-down";
  data->bin_default = 0;

  data->borderless = false;
  data->left_right = kMargin;
  data->bottom_top = kMargin;
  data->num_media = 0;
  for (const PaperSize& p : kPaperSizes) {
    if (data->num_media < PAPPL_MAX_MEDIA) data->media[data->num_media++] = p.pwg;
  }
  // Every tray, automatic selection and manual feed included: the web form of
  // the defaults offers only these, and a default it does not list would be
  // replaced by the first one whenever the form is saved. (The framework adds
  // "auto" to media-source-supported once more; the IPP guard lists it once.)
  data->num_source = 0;
  for (const Tray& t : kTrays) {
    if (data->num_source < PAPPL_MAX_SOURCE) data->source[data->num_source++] = t.ipp;
  }
  data->num_type = 0;
  for (const MediaKind& k : kMediaKinds) {
    if (data->num_type < PAPPL_MAX_TYPE) data->type[data->num_type++] = k.ipp;
  }
  const PrinterOption& paperOption = option("PageSize");
  const PaperSize& paper = kPaperSizes[paperOption.defaultChoice];
  const char* type = option("MediaType").defaultOption().ipp;
  data->media_default = mediaOf(paper, option("InputSlot").defaultOption().ipp, type);
  for (int i = 0; i < data->num_source; ++i) {
    data->media_ready[i] = mediaOf(paper, data->source[i], type);
  }

  *attrs = ippNew();
  ippAddBoolean(*attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr,
               "auto");
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported",
               nullptr, "auto");
  addVendorAttributes(*attrs, data);
  return true;
}

void printerCreated(pappl_printer_t* printer, void*) {
  // Toner levels are not reported back over a job connection: unknown.
  static constexpr struct {
    pappl_supply_color_t color;
    const char* text;
  } kToners[] = {
      {PAPPL_SUPPLY_COLOR_CYAN, "Cyan toner"},
      {PAPPL_SUPPLY_COLOR_MAGENTA, "Magenta toner"},
      {PAPPL_SUPPLY_COLOR_YELLOW, "Yellow toner"},
      {PAPPL_SUPPLY_COLOR_BLACK, "Black toner"},
  };
  pappl_supply_t supplies[std::size(kToners)] = {};
  for (std::size_t i = 0; i < std::size(kToners); ++i) {
    supplies[i].color = kToners[i].color;
    std::snprintf(supplies[i].description, sizeof supplies[i].description, "%s", kToners[i].text);
    supplies[i].is_consumed = true;
    supplies[i].level = -1;
    supplies[i].type = PAPPL_SUPPLY_TYPE_TONER;
  }
  papplPrinterSetSupplies(printer, static_cast<int>(std::size(kToners)), supplies);
  guardPrinterHome(printer);
}

}  // namespace qv::app
