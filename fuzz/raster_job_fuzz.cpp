// The printer application's job path in-process, to Ghostscript's boundary: a
// raster document from the input, read by printRasterDocument, or what the
// renderer of PDF and PostScript documents would send (its messages and the
// bands they point into), read as the application reads them
// (readRenderedPages), into a RasterJob that prints it with
// job attributes the input chooses (format, copies, collation, media, tray,
// media type, colour mode, quality, sides and the printer's own attributes),
// into memory. The printable size comes from a paper-information file of the
// input's choosing, as in the raster_source target. Whatever the document,
// the attributes or a cancel, the job must end closed and well-formed (or
// empty), and the result must agree with what the sink saw.
//
// Input:
//   0     the model
//   1-8   format, copies (bit 3 uncollated, bit 4 canceled, bit 5 the document
//         is rendered pages), media,
//         media-source, media-type, print-color-mode, print-quality, sides:
//         one byte each, picking a value, one the option does not have, or
//         none
//   9-    one byte per vendor attribute, in the option table's order: left
//         out, one of its keywords, a number, or a value it does not have
//   then  printable width - 1 and height - 1 (two bytes each, small), the
//         line after which the job is canceled (two bytes; with the cancel
//         bit), and the document; rendered pages are a count of messages
//         (one byte), the messages (20 bytes each), then the bands' memory
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "app/job_request.h"
#include "app/pdf_render.h"
#include "app/raster_document.h"
#include "app/raster_job.h"
#include "app/render_protocol.h"
#include "fuzz_support.h"
#include "inspect/job_reader.h"
#include "output/output_stream.h"
#include "settings/media_tables.h"
#include "settings/printer_options.h"

namespace {

// A value of the option's IPP keywords, "" (left out) or one it does not have.
std::string keywordOf(const qv::PrinterOption& option, uint8_t b) {
  if (b == 0) return "";
  const std::size_t n = option.choices.size();
  const std::size_t pick = b % (n + 1);
  return pick < n ? option.choices[pick].ipp : "no-such-keyword";
}

std::string pick(uint8_t b, std::initializer_list<const char*> values) {
  return *(values.begin() + b % values.size());
}

// Counts what the job was handed, to check the result against it.
class CountingPages final : public qv::RasterPages {
 public:
  CountingPages(qv::RasterJob& job, long cancelAfter) : pages_(job), cancelAfter_(cancelAfter) {}
  std::string beginPage(const cups_page_header2_t& header) override {
    const std::string why = pages_.beginPage(header);
    if (why.empty()) ++begun;
    return why;
  }
  void line(unsigned y, const uint8_t* line) override {
    ++lines;
    pages_.line(y, line);
  }
  void endPage(bool canceled) override {
    ++ended;
    pages_.endPage(canceled);
  }
  bool canceled() override { return cancelAfter_ >= 0 && lines >= cancelAfter_; }

  int begun = 0, ended = 0;
  long lines = 0;

 private:
  qv::RasterJobPages pages_;
  long cancelAfter_;
};

// What a renderer would send: the messages through a socket pair, written
// before they are read (a few hundred bytes, well within the socket's room),
// and the rest of the input as its bands, two slots of four rows.
qv::RenderResult readRendered(std::span<const uint8_t> document, qv::RasterPages& pages) {
  constexpr std::size_t kSlotBytes = 4 * 4096;
  std::vector<uint8_t> memory(2 * kSlotBytes);
  const std::size_t count = document.empty() ? 0 : document[0];
  std::size_t at = document.empty() ? 0 : 1;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0) qv::fuzz::fail("no socket pair");
  for (std::size_t i = 0; i < count && at + sizeof(qv::render::Message) <= document.size(); ++i) {
    qv::render::Message m;
    std::memcpy(&m, document.data() + at, sizeof m);
    at += sizeof m;
    if (send(pair[1], &m, sizeof m, 0) != sizeof m) qv::fuzz::fail("short send");
  }
  std::copy_n(document.begin() + static_cast<std::ptrdiff_t>(at),
              std::min(memory.size(), document.size() - at), memory.begin());
  shutdown(pair[1], SHUT_WR);
  const qv::RenderResult r = qv::readRenderedPages({pair[0], memory.data(), 2, 4, kSlotBytes},
                                                   pages, std::chrono::seconds(1));
  close(pair[0]);
  close(pair[1]);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qv::fuzz::quietMessages();
  setenv("QVPDL_THREADS", "1", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  qv::fuzz::Reader reader(data, size);
  const qv::PrinterModel& model = qv::kPrinterModels[reader.byte() % std::size(qv::kPrinterModels)];
  qv::JobRequest request;
  request.format = pick(reader.byte(), {"image/pwg-raster", "image/urf", "image/png", "image/jpeg",
                                        "application/pdf", "application/octet-stream", ""});
  // Few copies: the clamps are what matter, not 999 copies of a page.
  static constexpr int kCopies[] = {1, 2, 3, 0, -1, INT_MIN, 1, 1};
  const uint8_t copies = reader.byte();
  request.copies = kCopies[copies % 8];
  request.collate = !(copies & 8);
  const bool cancel = copies & 16;
  const bool rendered = copies & 32;
  const uint8_t media = reader.byte();
  request.media = media == 0 ? ""
                  : media % (std::size(qv::kPaperSizes) + 1) < std::size(qv::kPaperSizes)
                      ? qv::kPaperSizes[media % (std::size(qv::kPaperSizes) + 1)].pwg
                      : "iso_a0_841x1189mm";
  request.source = keywordOf(*qv::printerOption("InputSlot"), reader.byte());
  request.type = keywordOf(*qv::printerOption("MediaType"), reader.byte());
  request.colorMode =
      pick(reader.byte(), {"auto", "color", "monochrome", "auto-monochrome", "process-monochrome",
                           "bi-level", "process-bi-level", "highlight", ""});
  request.quality = pick(reader.byte(), {"normal", "high", "draft", "", "best"});
  request.sides =
      pick(reader.byte(), {"one-sided", "two-sided-long-edge", "two-sided-short-edge", "", "both"});
  for (const qv::PrinterOption* option : qv::vendorOptions()) {
    const uint8_t b = reader.byte();
    if (b == 0) continue;
    std::string value;
    if (option->numeric()) {
      static constexpr const char* kOdd[] = {"",   "x",  "-",          "99999999999",
                                             "+3", "3 ", "-2147483648"};
      value = b < 0xC0 ? std::to_string(static_cast<int>(b) - 0x60) : kOdd[b % std::size(kOdd)];
    } else {
      value = keywordOf(*option, b);
    }
    request.vendor.emplace_back(option->ipp, value);
  }
  const int width = 1 + reader.u16() % 1024;
  const int height = std::min(1 + reader.u16() % 64, 65536 / width);
  const long cancelAfter = cancel ? reader.u16() : -1;
  const std::span<const uint8_t> document = reader.rest();

  std::string pi = "QVPaperInfo 1.0 600dpi margin12pt\n";
  for (const qv::PaperSize& paper : qv::kPaperSizes) {
    pi += std::string(paper.setting) + ": " + std::to_string(width) + " " + std::to_string(height) +
          "\n";
  }
  static const std::string piPath = qv::fuzz::scratchDir() + "/paperinfo";
  qv::fuzz::writeScratch("paperinfo", {reinterpret_cast<const uint8_t*>(pi.data()), pi.size()});

  const int fd = memfd_create("document", 0);
  if (fd < 0) qv::fuzz::fail("no memfd");
  if (!document.empty() && write(fd, document.data(), document.size()) != ssize_t(document.size()))
    qv::fuzz::fail("short memfd write");
  lseek(fd, 0, SEEK_SET);

  qv::fuzz::MemorySink sink;
  qv::RasterDocumentResult result;
  std::string problem;
  int begun = 0, ended = 0;
  {
    qv::RasterJob job(model, request, sink);
    job.usePaperInfo(piPath.c_str());
    CountingPages pages(job, cancelAfter);
    if (rendered) {
      const qv::RenderResult r = readRendered(document, pages);
      result.end = r.ok         ? qv::DocumentEnd::kCompleted
                   : r.canceled ? qv::DocumentEnd::kCanceled
                                : qv::DocumentEnd::kAborted;
      result.pages = r.pages;
      result.message = r.message;
      if (result.end == qv::DocumentEnd::kAborted) job.abandon();
    } else {
      result = qv::printRasterDocument(fd, pages);
    }
    job.endJob();
    problem = job.problem();
    begun = pages.begun;
    ended = pages.ended;
  }
  close(fd);

  QV_FUZZ_CHECK(begun == ended, "%d pages begun, %d ended", begun, ended);
  QV_FUZZ_CHECK(result.pages <= ended, "%d pages reported, %d ended", result.pages, ended);
  QV_FUZZ_CHECK((result.end == qv::DocumentEnd::kAborted) != result.message.empty(),
                "result %d with the message \"%s\"", static_cast<int>(result.end),
                result.message.c_str());
  QV_FUZZ_CHECK(result.message.find('\n') == std::string::npos, "a message of several lines");
  QV_FUZZ_CHECK(result.end != qv::DocumentEnd::kCompleted || result.pages > 0,
                "completed without a page");
  QV_FUZZ_CHECK(problem.empty(), "the job says: %s", problem.c_str());
  if (sink.bytes.empty()) return 0;
  qv::JobInfo info;
  qv::InspectError error;
  qv::InspectOptions options;
  options.keepPlanes = false;
  // A cancel may cut a page: the job is then whole up to the cut, and ends
  // with the cancel's ending.
  if (!qv::inspectJob(sink.bytes, info, error, options) && !(cancel && info.cancelled)) {
    qv::fuzz::fail("the job (%zu bytes, %s) is not valid: %s at byte %zu", sink.bytes.size(),
                   result.message.c_str(), error.what.c_str(), error.offset);
  }
  return 0;
}
