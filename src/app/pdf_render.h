#pragma once
// PDF and PostScript documents for the printer application: Ghostscript
// renders them at 600 dpi on the job's sheet, and its pages are handed on a
// band and a line at a time. Ghostscript runs as a library in the renderer,
// qvpdl-render, and writes every band into memory shared with this process
// (render_protocol.h): the same pixels as its PWG raster and PPM devices,
// without a pipe to copy them through.
//
// The renderer runs as a child process from an argument vector, with -dSAFER,
// in a process group of its own; it is ended and reaped on every path. Its
// socket is watched in short steps: a cancel stops it within a tenth of a
// second, whatever Ghostscript is doing, and a document that makes it render
// nothing for idleLimit (a PostScript loop, say) is stopped as unprintable.
#include <cups/raster.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qv {

// qvpdl-render beside the running program, else in ../libexec/qvpdl from it;
// "" when neither is there.
std::string defaultRenderer();

struct RenderRequest {
  std::string document;                      // path of the PDF or PostScript file
  std::string renderer = defaultRenderer();  // path of qvpdl-render
  bool postscript = false;
  unsigned width = 0;  // the sheet in pixels at 600 dpi
  unsigned height = 0;
  bool gray = false;       // grey, else RGB
  unsigned firstPage = 1;  // page range, from 1
  unsigned lastPage = 0;   // 0: to the end
  // Ghostscript processes that render at once, taking the pages in turn (a
  // PDF's whole page range only).
  unsigned renderers = 2;
  // Longest time Ghostscript may go without rendering a byte.
  std::chrono::milliseconds idleLimit = std::chrono::minutes(2);
  // Keep renderers started for the next document of the same kind (see
  // renderPdf): a server's jobs then find Ghostscript started.
  bool spares = false;
};

std::vector<std::string> ghostscriptArguments(const RenderRequest& request);

// Where the rendered pages go.
class RasterPages {
 public:
  virtual ~RasterPages() = default;
  // "" when the page prints, else why not: rendering then stops.
  virtual std::string beginPage(const cups_page_header2_t& header) = 0;
  virtual void line(unsigned y, const uint8_t* line) = 0;
  // Lines y to y + count - 1, each stride bytes after the one before.
  virtual void lines(unsigned y, const uint8_t* first, std::size_t stride, unsigned count) {
    for (unsigned i = 0; i < count; ++i) line(y + i, first + i * stride);
  }
  // The same for lines that stay where they lie until giveBack is called,
  // from any thread: pages that can read them there need no copy. Before the
  // first page, willLend says how many runs of a page may be lent at once.
  virtual void willLend(unsigned /*runs*/) {}
  virtual void lend(unsigned y, const uint8_t* first, std::size_t stride, unsigned count,
                    std::function<void()> giveBack) {
    lines(y, first, stride, count);
    giveBack();
  }
  virtual void endPage(bool canceled) = 0;
  // Asked before every line and while waiting: true stops rendering at once.
  virtual bool canceled() = 0;
};

struct RenderResult {
  bool ok = false;
  bool canceled = false;
  bool stalled = false;  // Ghostscript rendered nothing for idleLimit
  int pages = 0;         // pages handed on
  int leftOut = 0;       // pages Ghostscript could not draw at all and left out
  std::string message;   // why not ok, in one line
};

// The page header of a rendered page of width x height pixels at 600 dpi, as
// Ghostscript's PWG raster device writes it.
cups_page_header2_t renderedPageHeader(unsigned width, unsigned height, bool gray);

// The application's side of a renderer's bands: its end of the socket and
// the shared memory, slots of slotBytes bytes, each of slotRows rows.
struct SharedBands {
  int socket = -1;
  const uint8_t* memory = nullptr;
  std::size_t slots = 0;
  std::size_t slotRows = 0;
  std::size_t slotBytes = 0;
};

// Reads a renderer's pages from its bands into the pages, checking every
// message before it touches the memory: the renderer's own reading, for any
// renderer. The bands are lent to the pages; the caller keeps the socket and
// the memory until the pages have given every band back.
RenderResult readRenderedPages(const SharedBands& bands, RasterPages& pages,
                               std::chrono::milliseconds idleLimit);

// Renders the document into the pages. onLog gets every line Ghostscript
// writes to its standard error. With request.spares, a whole PDF document is
// rendered by renderers started ahead for its kind where there are any, and
// renderers are started ahead for the next one.
RenderResult renderPdf(const RenderRequest& request, RasterPages& pages,
                       const std::function<void(const std::string&)>& onLog);

// Stops the renderers started ahead, if any.
void dropSpareRenderers();

}  // namespace qv
