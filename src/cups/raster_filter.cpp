#include "cups/raster_filter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cups/raster_source.h"
#include "job/collating_source.h"
#include "job/job_ops.h"
#include "job/print_job.h"
#include "raster/raster_page.h"
#include "settings/print_params.h"
#include "settings/printer_options.h"

namespace qv {
namespace {

constexpr const char* kUsage =
    "ERROR: Usage: rastertoqvpdl job-id user title copies options [file]\n";

// The job with what the page log needs: the sheets printed of each page whose
// passes are not all done, and the impressions of the job.
struct FilterJob : JobContext {
  using JobContext::JobContext;
  std::map<int, int> sheets;  // by page number
  long impressions = 0;
  const CollatingSource* collating = nullptr;
};

// startPage of the family, after the progress that CUPS shows as the
// printer's state: the page, and the copy where there are several.
int16_t announcedStartPage(JobContext& context, const JobSettings& settings, JobState& state) {
  auto& job = static_cast<FilterJob&>(context);
  if (!job.whiteBack) {
    int page = job.pageNumber, copy = 1, copies = 1;
    if (job.copyCount > 1) {
      copy = job.copyIndex + 1;
      copies = job.copyCount;
    } else if (job.collating && job.collating->copies() > 1) {
      page = job.collating->pageOfDocument();
      copy = job.collating->copy();
      copies = job.collating->copies();
    }
    if (copies > 1) {
      std::fprintf(stderr, "INFO: Printing page %d, copy %d of %d\n", page, copy, copies);
    } else {
      std::fprintf(stderr, "INFO: Printing page %d\n", page);
    }
  }
  return startPage(job, settings, state);
}

void reportPage(FilterJob& job, int page) {
  const auto found = job.sheets.find(page);
  if (found == job.sheets.end()) return;  // left out as blank
  std::fprintf(stderr, "PAGE: %d %d\n", page, found->second);
  std::fprintf(stderr, "ATTR: job-impressions-completed=%ld\n", job.impressions);
  job.sheets.erase(found);
}

// endPage of the family, counting every page copy that left the printer: a
// page the blank test left out has no page end, and the white back of a sheet
// is no page of the document.
int16_t countedEndPage(JobContext& context, const JobSettings& settings, JobState& state) {
  auto& job = static_cast<FilterJob&>(context);
  const bool printed = !(state.pageFlags & PageFlag::kBlankSkipped) && !job.whiteBack;
  const int16_t status = endPage(job, settings, state);
  if (status == 0 && printed) {
    ++job.sheets[job.pageNumber];
    ++job.impressions;
  }
  if (!job.whiteBack && (status != 0 || job.copyIndex + 1 >= job.copyCount)) {
    reportPage(job, job.pageNumber);
  }
  return status;
}

constexpr JobOps kFilterOps{startJob, endJob, announcedStartPage, countedEndPage, printBand};

// The model whose PPD made the raster: its Resolution choice names it in
// cupsString0. A raster from elsewhere prints as the family's first model.
const PrinterModel& modelOf(const cups_page_header2_t& header) {
  const std::string name(header.cupsString[0], strnlen(header.cupsString[0], 64));
  if (const PrinterModel* model = printerModel(name)) return *model;
  std::fprintf(stderr, "DEBUG: The page header names no model of this driver; printing as %s\n",
               kPrinterModels[0].name);
  return kPrinterModels[0];
}

}  // namespace

int runRasterFilter(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  // A reader that goes away shows as a failed write, never as a killed filter.
  std::signal(SIGPIPE, SIG_IGN);

  int fd = 0;
  if (argc == 7 && (fd = open(argv[6], O_RDONLY)) < 0) {
    std::fprintf(stderr, "ERROR: Unable to open raster file \"%s\": %s\n", argv[6],
                 std::strerror(errno));
    return 1;
  }
  struct Closer {
    int fd;
    ~Closer() {
      if (fd > 0) close(fd);
    }
  } closer{fd};

  RasterSource source(fd);
  switch (source.start()) {
    case NextPage::kPage:
      break;
    case NextPage::kEnd:
      std::fputs("ERROR: No pages found!\n", stderr);
      return 1;
    case NextPage::kMalformed:
      return 1;  // reported
  }

  const cups_page_header2_t& first = source.header();
  const PrinterModel& model = modelOf(first);
  const auto pairs = settingsFromHeader(first);
  std::vector<SettingPair> settingPairs;
  std::string described;
  for (const auto& [key, value] : pairs) {
    settingPairs.push_back({key, value});
    described += " " + key + "=" + value;
  }
  std::fprintf(stderr, "DEBUG: %s:%s\n", model.name, described.c_str());
  const int collated = collatedCopiesOfHeader(first);
  if (collated > 1)
    std::fprintf(stderr, "DEBUG: %d collated copies, made by the filter\n", collated);

  FilterJob job(stdout);
  job.familyOps = &kFilterOps;
  // The cache files' notices are no failure of the job: CUPS logs them as
  // debug lines, and shows the progress as the printer's state instead. A
  // filter runs where the spooler likes: the table folder alone is looked in.
  job.notice = [](const std::string& text) { std::fprintf(stderr, "DEBUG: %s\n", text.c_str()); };
  job.tablesInWorkingDirectory = false;
  if (buildSettings(job.settings, model.name, settingPairs) != 0) return 1;  // reported
  JobSettings settings;
  if (translateSettings(job.settings, settings, PaperInfo::kBuiltIn) != 0) return 1;
  source.setPrintWidth(settings.printWidth);
  CollatingSource copies(source, collated, [&] { return !source.failed(); });
  settings.input = &copies;
  job.collating = &copies;

  const int status = printJob(job, settings);
  // Pages whose later passes failed.
  while (!job.sheets.empty()) reportPage(job, job.sheets.begin()->first);
  std::fflush(stdout);
  if (job.out.failed() || std::ferror(stdout)) {
    std::fputs("ERROR: Unable to write the printer job\n", stderr);
    return 1;
  }
  if (job.terminated) return 0;
  if (!copies.problem().empty()) {
    std::fprintf(stderr, "ERROR: %s\n", copies.problem().c_str());
    return 1;
  }
  // A job loop that stopped before the stream's end had a page copy fail; it
  // said why.
  return status == 0 && !source.failed() && source.complete() ? 0 : 1;
}

}  // namespace qv
