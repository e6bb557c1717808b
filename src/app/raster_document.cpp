/*
 * Pulls a raster stream from a descriptor and pushes it into the page sink: a header is read and
 * checked, then its rows pass one at a time through a single reused buffer. The loop has no page
 * count; the end of the stream, a cancel or an error leaves it. After a failed read the sink's
 * cancel is asked first, so that a wait broken off by a cancel is not reported as a damaged
 * document.
 */
#include "app/raster_document.h"

#include <vector>

#include "app/job_request.h"
#include "raster/raster_stream.h"

namespace qv {

RasterDocumentResult printRasterDocument(int fd, RasterPages& pages) {
  RasterDocumentResult result;
  const auto aborted = [&](std::string why) {
    result.end = DocumentEnd::kAborted;
    result.message = std::move(why);
    return result;
  };
  const auto canceled = [&] {
    result.end = DocumentEnd::kCanceled;
    result.message.clear();
    return result;
  };
  // A pipe with nothing to read does not hold up a cancel for long.
  RasterStream stream(descriptorRead(
      fd, [&pages] { return pages.canceled(); }, 200));
  cups_page_header2_t header;
  std::vector<uint8_t> line;
  for (;;) {
    switch (stream.readHeader(header)) {
      case RasterResult::kOk:
        break;
      case RasterResult::kEnd:
        if (stream.format() == RasterFormat::kNone) return aborted("The document is empty");
        if (stream.page() == 0) return aborted("The raster document has no pages");
        result.end = DocumentEnd::kCompleted;
        return result;
      default:
        if (pages.canceled()) return canceled();
        if (stream.format() == RasterFormat::kNone) {
          return aborted("The document is not a PWG or Apple raster stream");
        }
        return aborted(stream.problem());
    }
    const std::string page = "Page " + std::to_string(stream.page());
    if (const std::string why = rasterProblem(header); !why.empty()) {
      return aborted(page + " cannot be printed: " + why);
    }
    // Sized anew for each page, since widths may differ within a document, and only once the
    // header has been accepted.
    line.resize(header.cupsBytesPerLine);
    // The page is begun with its first line: a page cut off before it has
    // nothing to print.
    bool begun = false;
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
      if (pages.canceled()) {
        if (begun) pages.endPage(true);
        return canceled();
      }
      if (stream.readLines(line.data(), 1) != RasterResult::kOk) {
        if (pages.canceled()) {
          if (begun) pages.endPage(true);
          return canceled();
        }
        if (begun) {
          pages.endPage(false);
          // A page cut off after 3 of 100 lines still counts, because the sink ends it like a
          // whole one; a canceled page does not.
          ++result.pages;
        }
        return aborted(stream.problem());
      }
      if (!begun) {
        if (const std::string why = pages.beginPage(header); !why.empty()) {
          // The sink refused the page, so it gets no endPage and is not counted.
          return aborted(page + " cannot be printed: " + why);
        }
        begun = true;
      }
      pages.line(y, line.data());
    }
    pages.endPage(false);
    ++result.pages;
  }
}

}  // namespace qv
