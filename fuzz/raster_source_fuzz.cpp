// The CUPS filter's raster path in-process: a raster stream from the input
// read by RasterSource (and so by RasterStream) into the whole job, as
// rastertoqvpdl prints it: the model and every setting from the first page
// header, into memory. The printable size comes from a paper-information
// file of the input's choosing, so that a run costs milliseconds, not the
// hundreds a real sheet would. Every job the job loop ends with status 0
// (whether the stream was whole or broke off) must be one that inspectJob
// takes as valid.
//
// Input:
//   0-1   printable width - 1, 2-3 printable height - 1 (small; at most 64 Ki
//         pixels a page)
//   4     bit 0: the stream comes through a pipe that a thread writes, in
//         pieces of (bits 1-7) + 1 bytes, rather than from a file
//   the rest: the raster stream
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cups/raster_source.h"
#include "fuzz_support.h"
#include "inspect/job_reader.h"
#include "job/job_context.h"
#include "job/print_job.h"
#include "output/output_stream.h"
#include "raster/raster_page.h"
#include "settings/media_tables.h"
#include "settings/print_params.h"
#include "settings/printer_options.h"

namespace {

// The model the header names, as the filter finds it.
const qv::PrinterModel& modelOf(const cups_page_header2_t& header) {
  const std::string name(header.cupsString[0], strnlen(header.cupsString[0], 64));
  const qv::PrinterModel* model = qv::printerModel(name);
  return model ? *model : qv::kPrinterModels[0];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qv::fuzz::quietMessages();
  setenv("QVPDL_THREADS", "1", 1);
  // A pipe whose reader stopped early is a failed write, not a killed run.
  std::signal(SIGPIPE, SIG_IGN);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  qv::fuzz::Reader reader(data, size);
  const int width = 1 + reader.u16() % 1024;
  const int height = std::min(1 + reader.u16() % 64, 65536 / width);
  const uint8_t mode = reader.byte();
  const std::span<const uint8_t> stream = reader.rest();

  std::string pi = "QVPaperInfo 1.0 600dpi margin12pt\n";
  for (const qv::PaperSize& paper : qv::kPaperSizes) {
    pi += std::string(paper.setting) + ": " + std::to_string(width) + " " + std::to_string(height) +
          "\n";
  }
  static const std::string piPath =
      qv::fuzz::scratchDir() + "/paperinfo";  // rewritten for every input
  qv::fuzz::writeScratch("paperinfo", {reinterpret_cast<const uint8_t*>(pi.data()), pi.size()});

  // A file in memory, or a pipe that a thread fills.
  int fd = -1;
  std::thread writer;
  int writeEnd = -1;
  if (mode & 1) {
    int fds[2];
    if (pipe(fds) != 0) qv::fuzz::fail("no pipe");
    fd = fds[0];
    writeEnd = fds[1];
    const std::size_t piece = 1 + (mode >> 1);
    writer = std::thread([writeEnd, stream, piece] {
      for (std::size_t at = 0; at < stream.size();) {
        const ssize_t n = write(writeEnd, stream.data() + at, std::min(piece, stream.size() - at));
        if (n <= 0) break;  // the reader stopped reading
        at += static_cast<std::size_t>(n);
      }
      close(writeEnd);
    });
  } else {
    fd = memfd_create("raster", 0);
    if (fd < 0) qv::fuzz::fail("no memfd");
    if (!stream.empty() && write(fd, stream.data(), stream.size()) != ssize_t(stream.size()))
      qv::fuzz::fail("short memfd write");
    lseek(fd, 0, SEEK_SET);
  }

  qv::fuzz::MemorySink sink;
  int status = -1;
  std::string settingsText;
  {
    qv::RasterSource source(fd);
    if (source.start() == qv::NextPage::kPage) {
      const cups_page_header2_t& first = source.header();
      const qv::PrinterModel& model = modelOf(first);
      std::vector<qv::SettingPair> pairs;
      const auto fromHeader = qv::settingsFromHeader(first);
      for (const auto& [key, value] : fromHeader) {
        pairs.push_back({key, value});
        settingsText += key + "=" + value + " ";
      }
      qv::JobContext job(sink);
      job.catchTermination = false;  // libFuzzer owns the signals
      qv::JobSettings settings;
      settings.paperInfoPath = piPath.c_str();
      if (qv::buildSettings(job.settings, model.name, pairs) == 0 &&
          qv::translateSettings(job.settings, settings, qv::PaperInfo::kFile) == 0) {
        source.setPrintWidth(settings.printWidth);
        settings.input = &source;
        status = qv::printJob(job, settings);
      }
    }
  }
  // The reader may stop early; the writer then finds the pipe closed.
  close(fd);
  if (writer.joinable()) writer.join();
  if (status != 0) return 0;

  qv::JobInfo info;
  qv::InspectError error;
  qv::InspectOptions options;
  options.keepPlanes = false;
  if (!qv::inspectJob(sink.bytes, info, error, options)) {
    qv::fuzz::fail("status 0, but the job (%zu bytes) is not valid: %s at byte %zu\nsettings: %s",
                   sink.bytes.size(), error.what.c_str(), error.offset, settingsText.c_str());
  }
  return 0;
}
