#pragma once
// PDF documents for the printer application: Ghostscript renders them as PWG
// raster at 600 dpi on the job's sheet, and the raster is read back from its
// pipe a page and a line at a time. Ghostscript runs as a child process from
// an argument vector; it is ended and reaped on every path, a cancel and a
// refused page included.
#include <cups/raster.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qv {

struct RenderRequest {
  std::string document;  // path of the PDF file
  unsigned width = 0;    // the sheet in pixels at 600 dpi
  unsigned height = 0;
  bool gray = false;       // sGray, else sRGB
  unsigned firstPage = 1;  // page range, from 1
  unsigned lastPage = 0;   // 0: to the end
};

std::vector<std::string> ghostscriptArguments(const RenderRequest& request);

// Where the rendered pages go.
class RasterPages {
 public:
  virtual ~RasterPages() = default;
  // "" when the page prints, else why not: rendering then stops.
  virtual std::string beginPage(const cups_page_header2_t& header) = 0;
  virtual void line(unsigned y, const uint8_t* line) = 0;
  virtual void endPage(bool canceled) = 0;
  // Asked before every line: true stops rendering at once.
  virtual bool canceled() = 0;
};

struct RenderResult {
  bool ok = false;
  bool canceled = false;
  int pages = 0;        // pages handed on
  std::string message;  // why not ok, in one line
};

// Renders the document into the pages. onLog gets every line Ghostscript
// writes to its standard error.
RenderResult renderPdf(const RenderRequest& request, RasterPages& pages,
                       const std::function<void(const std::string&)>& onLog);

}  // namespace qv
