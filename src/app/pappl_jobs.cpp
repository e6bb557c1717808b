// Jobs: the framework's raster callbacks drive a RasterJob, whose output goes
// to the printer's device; every document format comes through a filter of
// the program's own into the same callbacks: PDF and PostScript through
// Ghostscript, PNG and JPEG through bounded decoders, PWG and Apple raster
// from their spooled files.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "app/document_format.h"
#include "app/image_decode.h"
#include "app/job_request.h"
#include "app/pappl_adapter.h"
#include "app/pdf_render.h"
#include "app/raster_document.h"
#include "app/raster_job.h"
#include "output/output_stream.h"

namespace qv::app {

const char* const kNativeFormat = "application/vnd.qvpdl";

namespace {

std::atomic<int> printing{0};

bool writeToDevice(void* device, const void* data, std::size_t length) {
  return papplDeviceWrite(static_cast<pappl_device_t*>(device), data, length) ==
         static_cast<ssize_t>(length);
}

bool flushDevice(void* device) {
  papplDeviceFlush(static_cast<pappl_device_t*>(device));
  return true;
}

// What a job keeps between callbacks.
struct AppJob {
  AppJob(pappl_job_t* job, pappl_device_t* device, const PrinterModel& model, JobRequest request)
      : sink(writeToDevice, flushDevice, device),
        raster(model, std::move(request), sink, [job] { return jobEnding(job); }) {
    // A cache file missing is no failure: the built-in tables print.
    raster.onNotice([job](const std::string& line) {
      papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "%s", line.c_str());
    });
    ++printing;
  }
  ~AppJob() { --printing; }
  CallbackSink sink;
  RasterJob raster;
};

AppJob* appJob(pappl_job_t* job) {
  return static_cast<AppJob*>(papplJobGetData(job));
}

const char* colorModeKeyword(pappl_color_mode_t mode) {
  switch (mode) {
    case PAPPL_COLOR_MODE_AUTO_MONOCHROME:
      return "auto-monochrome";
    case PAPPL_COLOR_MODE_BI_LEVEL:
      return "bi-level";
    case PAPPL_COLOR_MODE_COLOR:
      return "color";
    case PAPPL_COLOR_MODE_MONOCHROME:
      return "monochrome";
    case PAPPL_COLOR_MODE_PROCESS_MONOCHROME:
      return "process-monochrome";
    default:
      return "auto";
  }
}

const char* qualityKeyword(ipp_quality_t quality) {
  switch (quality) {
    case IPP_QUALITY_DRAFT:
      return "draft";
    case IPP_QUALITY_HIGH:
      return "high";
    default:
      return "normal";
  }
}

const char* sidesKeyword(pappl_sides_t sides) {
  if (sides & PAPPL_SIDES_TWO_SIDED_LONG_EDGE) return "two-sided-long-edge";
  if (sides & PAPPL_SIDES_TWO_SIDED_SHORT_EDGE) return "two-sided-short-edge";
  return "one-sided";
}

JobRequest requestOf(pappl_job_t* job, const pappl_pr_options_t* o) {
  JobRequest r;
  const char* format = papplJobGetFormat(job);
  r.format = format ? std::string(publicFormat(format)) : "";
  r.copies = o->copies;
  // The options leave this out; the framework's default is collated copies.
  if (ipp_attribute_t* a = papplJobGetAttribute(job, "multiple-document-handling")) {
    const char* handling = ippGetString(a, 0, nullptr);
    r.collate = !handling || std::strcmp(handling, "separate-documents-uncollated-copies") != 0;
  }
  r.media = o->media.size_name;
  r.source = o->media.source;
  r.type = o->media.type;
  r.colorMode = colorModeKeyword(o->print_color_mode);
  r.quality = qualityKeyword(o->print_quality);
  r.sides = sidesKeyword(o->sides);
  for (int i = 0; i < o->num_vendor; ++i) {
    r.vendor.emplace_back(o->vendor[i].name ? o->vendor[i].name : "",
                          o->vendor[i].value ? o->vendor[i].value : "");
  }
  // The options carry only the vendor attributes the job itself names; the
  // others take the printer's defaults, as set in the web interface or by
  // Set-Printer-Attributes.
  ipp_t* defaults = papplPrinterGetDriverAttributes(papplJobGetPrinter(job));
  for (const PrinterOption* option : vendorOptions()) {
    const bool given = std::any_of(r.vendor.begin(), r.vendor.end(),
                                   [&](const auto& v) { return v.first == option->ipp; });
    const std::string name = std::string(option->ipp) + "-default";
    ipp_attribute_t* attr =
        given ? nullptr : ippFindAttribute(defaults, name.c_str(), IPP_TAG_ZERO);
    char value[256];
    if (attr && ippAttributeString(attr, value, sizeof value) > 0) {
      r.vendor.emplace_back(option->ipp, value);
    }
  }
  ippDelete(defaults);
  return r;
}

const PrinterModel* modelOf(pappl_job_t* job) {
  const char* driver = papplPrinterGetDriverName(papplJobGetPrinter(job));
  return printerModel(driver ? driver : "");
}

}  // namespace

int jobsPrinting() {
  return printing;
}

bool jobEnding(pappl_job_t* job) {
  return server().stopping || papplJobIsCanceled(job);
}

void holdForStop() {
  // The job's output has ended well-formed; the framework must not now
  // record the job as done, for it prints again after the restart: its
  // thread waits here until the stop ends the process.
  if (!server().stopping) return;
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

bool startJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  const PrinterModel* model = modelOf(job);
  if (!model) {
    papplJobSetMessage(job, "The printer's driver is not one of this application's.");
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR,
                "The printer's driver is not one of this application's.");
    return false;
  }
  beginDeviceJob(job);
  auto own = std::make_unique<AppJob>(job, device, *model, requestOf(job, options));
  papplJobSetData(job, own.release());  // endJob takes it back
  return true;
}

bool startPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned page) {
  AppJob* j = appJob(job);
  if (!j) return false;
  const std::string why = j->raster.beginPage(options->header);
  if (why.empty()) return true;
  papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
  papplJobSetMessage(job, "Page %u not printed: %s.", page, why.c_str());
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Page %u not printed: %s.", page, why.c_str());
  return false;
}

bool writeLine(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned y,
               const unsigned char* line) {
  AppJob* j = appJob(job);
  if (!j) return false;
  j->raster.line(y, line);
  return !jobEnding(job);
}

bool endPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned) {
  AppJob* j = appJob(job);
  if (!j) return false;
  // After a cancel the framework stops handing lines but still ends the page:
  // the job then ends here, well-formed.
  j->raster.endPage(jobEnding(job));
  return true;
}

bool endJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  std::unique_ptr<AppJob> j(appJob(job));
  papplJobSetData(job, nullptr);
  if (!j) return false;
  j->raster.endJob();
  // Every byte has gone: the printer's connection ends with the job.
  endDeviceJob(job);
  // Every side printed counts, copies and white backs included; the
  // framework's count so far has one a page (or, for images, a copy).
  papplJobSetImpressionsCompleted(job,
                                  j->raster.impressions() - papplJobGetImpressionsCompleted(job));
  const std::string problem = j->raster.problem();
  j.reset();
  holdForStop();
  if (problem.empty()) return true;
  papplJobSetMessage(job, "Printing stopped: %s.", problem.c_str());
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Printing stopped: %s.", problem.c_str());
  return false;
}

namespace {

// Pages of a document the program renders or reads itself, through the raster
// callbacks.
class CallbackPages final : public RasterPages {
 public:
  CallbackPages(pappl_job_t* job, pappl_device_t* device, pappl_pr_options_t* options)
      : job_(job), device_(device), options_(options) {}

  std::string beginPage(const cups_page_header2_t& header) override {
    options_->header = header;
    if (!started_) {
      if (!startJob(job_, options_, device_)) return "the job could not start";
      started_ = true;
      if (AppJob* j = appJob(job_)) j->raster.willLend(lendRuns_);
    }
    if (startPage(job_, options_, device_, ++page_)) return "";
    refused_ = true;  // startPage has said why
    return "the page was refused";
  }
  void line(unsigned y, const uint8_t* line) override {
    writeLine(job_, options_, device_, y, line);
  }
  void lines(unsigned y, const uint8_t* first, std::size_t stride, unsigned count) override {
    if (AppJob* j = appJob(job_)) j->raster.lines(y, first, stride, count);
  }
  void willLend(unsigned runs) override { lendRuns_ = runs; }
  void lend(unsigned y, const uint8_t* first, std::size_t stride, unsigned count,
            std::function<void()> giveBack) override {
    if (AppJob* j = appJob(job_)) {
      j->raster.lend(y, first, stride, count, std::move(giveBack));
    } else {
      giveBack();
    }
  }
  void endPage(bool) override {
    app::endPage(job_, options_, device_, page_);
    papplJobSetImpressionsCompleted(job_, 1);
  }
  bool canceled() override { return jobEnding(job_); }

  // Ends the job if it began; false when its output failed.
  bool finish() { return !started_ || endJob(job_, options_, device_); }
  bool refused() const { return refused_; }

 private:
  pappl_job_t* job_;
  pappl_device_t* device_;
  pappl_pr_options_t* options_;
  bool started_ = false;
  bool refused_ = false;
  unsigned page_ = 0;
  unsigned lendRuns_ = 0;
};

struct OptionsDeleter {
  void operator()(pappl_pr_options_t* o) const { papplJobDeletePrintOptions(o); }
};
using Options = std::unique_ptr<pappl_pr_options_t, OptionsDeleter>;

enum class Kind { kPdf, kPostScript, kPng, kJpeg, kPwgRaster, kAppleRaster };

void* kindData(Kind kind) {
  return reinterpret_cast<void*>(static_cast<std::intptr_t>(kind) + 1);
}
Kind kindOf(void* data) {
  return static_cast<Kind>(reinterpret_cast<std::intptr_t>(data) - 1);
}

// A document that broke off prints no further copies of itself.
void abandonCopies(pappl_job_t* job) {
  if (AppJob* j = appJob(job)) j->raster.abandon();
}

bool failJob(pappl_job_t* job, pappl_jreason_t reason, const std::string& message) {
  papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
  papplJobSetMessage(job, "%s", message.c_str());
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
  return false;
}

bool monochromeJob(pappl_job_t* job, const pappl_pr_options_t& options) {
  const PrinterModel* model = modelOf(job);
  return (model && !model->color) || options.print_color_mode == PAPPL_COLOR_MODE_MONOCHROME ||
         options.print_color_mode == PAPPL_COLOR_MODE_AUTO_MONOCHROME ||
         options.print_color_mode == PAPPL_COLOR_MODE_PROCESS_MONOCHROME ||
         options.print_color_mode == PAPPL_COLOR_MODE_BI_LEVEL;
}

bool printRendered(pappl_job_t* job, pappl_device_t* device, bool postscript) {
  // A filter gets no options: it makes them from the job, and the header
  // they hold is the whole sheet of the job's media at the job's resolution.
  Options options(papplJobCreatePrintOptions(job, 0, true));
  if (!options)
    return failJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "The job's options could not be read.");
  RenderRequest request;
  const char* file = papplJobGetFilename(job);
  request.document = file ? file : "";
  request.postscript = postscript;
  request.width = options->header.cupsWidth;
  request.height = options->header.cupsHeight;
  request.gray = monochromeJob(job, *options);
  request.spares = true;
  request.firstPage = options->first_page > 0 ? options->first_page : 1;
  request.lastPage =
      options->last_page > 0 && options->last_page < INT_MAX ? options->last_page : 0;

  CallbackPages pages(job, device, options.get());
  const RenderResult result = renderPdf(request, pages, [job](const std::string& line) {
    papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Ghostscript: %s", line.c_str());
  });
  if (result.leftOut > 0) {
    papplLogJob(job, PAPPL_LOGLEVEL_WARN,
                "Ghostscript could not draw %d page(s) of the document at all and left them out.",
                result.leftOut);
  }
  if (!result.ok && !result.canceled) abandonCopies(job);
  const bool finished = pages.finish();
  if (result.canceled) return true;
  if (!result.ok) {
    if (pages.refused()) return false;
    const char* what = postscript ? "PostScript" : "PDF";
    return failJob(
        job,
        result.stalled ? PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR
                       : PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
        std::string("The ") + what + " document was not printed: " + result.message + ".");
  }
  return finished;
}

bool printImage(pappl_job_t* job, pappl_device_t* device, Kind kind) {
  Options probe(papplJobCreatePrintOptions(job, 1, true));
  const bool color = probe && !monochromeJob(job, *probe);
  probe.reset();
  DecodedImage image;
  const char* file = papplJobGetFilename(job);
  const std::string why =
      decodeImage(file ? file : "", kind == Kind::kPng ? kPng : kJpeg, color, ImageLimits{}, image);
  if (!why.empty()) {
    return failJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                   "The image was not printed: " + why + ".");
  }
  if (jobEnding(job)) return true;
  Options options(papplJobCreatePrintOptions(job, 1, image.depth == 3));
  if (!options)
    return failJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "The job's options could not be read.");
  return papplJobFilterImage(job, device, options.get(), image.pixels.data(), image.width,
                             image.height, image.depth, image.ppi, false);
}

// A spooled PWG or Apple raster document, read page by page by the program's
// own raster reader.
bool printRaster(pappl_job_t* job, pappl_device_t* device) {
  Options options(papplJobCreatePrintOptions(job, 0, true));
  if (!options)
    return failJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "The job's options could not be read.");
  const char* file = papplJobGetFilename(job);
  const int fd = file ? ::open(file, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) return failJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "The spooled document is gone.");
  CallbackPages pages(job, device, options.get());
  const RasterDocumentResult result = printRasterDocument(fd, pages);
  ::close(fd);
  if (result.end == DocumentEnd::kAborted) abandonCopies(job);
  const bool finished = pages.finish();
  if (result.end == DocumentEnd::kCanceled) return true;
  if (result.end == DocumentEnd::kAborted) {
    if (pages.refused()) return false;  // startPage has said why
    return failJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                   "The raster document was not printed whole: " + result.message + ".");
  }
  return finished;
}

bool printKind(pappl_job_t* job, pappl_device_t* device, Kind kind) {
  switch (kind) {
    case Kind::kPdf:
      return printRendered(job, device, false);
    case Kind::kPostScript:
      return printRendered(job, device, true);
    case Kind::kPng:
    case Kind::kJpeg:
      return printImage(job, device, kind);
    case Kind::kPwgRaster:
    case Kind::kAppleRaster:
      return printRaster(job, device);
  }
  return false;
}

bool printDocument(pappl_job_t* job, pappl_device_t* device, void* data) {
  const bool printed = printKind(job, device, kindOf(data));
  holdForStop();
  return printed;
}

}  // namespace

void addDocumentFilters(pappl_system_t* system) {
  // Found before the framework's own filters (those into its raster): these
  // name the drivers' format.
  static const struct {
    std::string_view format;
    Kind kind;
  } kFilters[] = {
      {kPdf, Kind::kPdf},
      {kPostScript, Kind::kPostScript},
      {kPng, Kind::kPng},
      {kJpeg, Kind::kJpeg},
      {kSpooledPwgRaster, Kind::kPwgRaster},
      {kSpooledAppleRaster, Kind::kAppleRaster},
  };
  for (const auto& f : kFilters) {
    papplSystemAddMIMEFilter(system, f.format.data(), kNativeFormat, printDocument,
                             kindData(f.kind));
  }
}

}  // namespace qv::app
