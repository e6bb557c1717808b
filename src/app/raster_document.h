#pragma once
// PWG raster and Apple raster documents for the printer application, read by
// the program's own raster reader (RasterStream: no header can make it
// allocate more than a line) and handed to a RasterPages sink a page and a
// line at a time, as Ghostscript's pages of a PDF document are.
#include <string>

#include "app/pdf_render.h"
#include "app/raster_job.h"

namespace qv {

enum class DocumentEnd {
  kCompleted,  // every page of the document went to the sink
  kAborted,    // the document is not one the printer takes, or it broke off: message says why
  kCanceled,   // the sink's canceled() said so
};

struct RasterDocumentResult {
  DocumentEnd end = DocumentEnd::kAborted;
  int pages = 0;        // pages begun and ended in the sink
  std::string message;  // why not completed, in one line
};

// Prints the raster document that fd holds (a file or a pipe; it stays the
// caller's) into pages:
// - every page: beginPage(header), line(y, ...) once for each of its lines,
//   endPage(false);
// - a page the application does not take (rasterProblem: other than 8-bit
//   sRGB or sGray at 600 dpi) is refused before anything of it reaches the
//   sink, the first page before any page is printed;
// - a document that is empty, is no raster stream, has a malformed header or
//   line, or is cut off ends kAborted with the reason; a page cut short is
//   ended with the lines it had (the sink pads it with white), a page cut
//   before its first line is not begun;
// - canceled() is asked before every line and while a pipe waits for input:
//   the open page is ended with endPage(true), kCanceled.
// The caller then ends the job (RasterJob::endJob), which closes it
// well-formed whatever the result.
RasterDocumentResult printRasterDocument(int fd, RasterPages& pages);

// The sink of a RasterJob, for a caller that needs nothing else per page.
class RasterJobPages final : public RasterPages {
 public:
  explicit RasterJobPages(RasterJob& job, std::function<bool()> canceled = {})
      : job_(job), canceled_(std::move(canceled)) {}
  std::string beginPage(const cups_page_header2_t& header) override {
    return job_.beginPage(header);
  }
  void line(unsigned y, const uint8_t* line) override { job_.line(y, line); }
  void endPage(bool canceled) override { job_.endPage(canceled); }
  bool canceled() override { return canceled_ && canceled_(); }

 private:
  RasterJob& job_;
  std::function<bool()> canceled_;
};

}  // namespace qv
