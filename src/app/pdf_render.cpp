#include "app/pdf_render.h"

#include <mutex>

#include "app/child_process.h"

namespace qv {

std::vector<std::string> ghostscriptArguments(const RenderRequest& r) {
  std::vector<std::string> args = {
      "gs",
      "-q",
      "-dSAFER",
      "-dBATCH",
      "-dNOPAUSE",
      // PostScript's own output would land in the raster stream.
      "-sstdout=%stderr",
      "-sDEVICE=pwgraster",
      "-r600x600",
      r.gray ? "-dcupsColorSpace=18" : "-dcupsColorSpace=19",
      "-dcupsBitsPerColor=8",
      // A size in pixels is exact; one in points came out rows short.
      "-g" + std::to_string(r.width) + "x" + std::to_string(r.height),
      "-dFIXEDMEDIA",
      "-dPDFFitPage",
  };
  if (r.firstPage > 1) args.push_back("-dFirstPage=" + std::to_string(r.firstPage));
  if (r.lastPage > 0) args.push_back("-dLastPage=" + std::to_string(r.lastPage));
  args.push_back("-sOutputFile=%stdout");
  args.push_back("-f");
  args.push_back(r.document);
  return args;
}

RenderResult renderPdf(const RenderRequest& request, RasterPages& pages,
                       const std::function<void(const std::string&)>& onLog) {
  RenderResult result;
  // What Ghostscript said, for the message when it fails: its first error,
  // or failing that its last line.
  std::mutex saidMutex;
  std::string firstError, lastLine;
  ChildProcess gs;
  const std::string notStarted =
      gs.start(ghostscriptArguments(request), [&](const std::string& line) {
        if (onLog) onLog(line);
        const std::size_t text = line.find_first_not_of(" \t*");
        if (text == std::string::npos) return;
        std::lock_guard lock(saidMutex);
        lastLine = line.substr(text);
        if (firstError.empty() && lastLine.find("Error") != std::string::npos)
          firstError = lastLine;
      });
  if (!notStarted.empty()) {
    result.message = notStarted;
    return result;
  }

  // Opening reads the stream's first bytes: nothing there, no page rendered.
  cups_raster_t* raster = cupsRasterOpen(gs.output(), CUPS_RASTER_READ);
  bool whole = true;
  cups_page_header2_t header;
  std::vector<uint8_t> buffer;
  while (raster && whole && cupsRasterReadHeader2(raster, &header)) {
    if (std::string why = pages.beginPage(header); !why.empty()) {
      result.message = why;
      whole = false;
      break;
    }
    ++result.pages;
    buffer.resize(header.cupsBytesPerLine);
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
      if (pages.canceled()) {
        result.canceled = true;
        break;
      }
      if (cupsRasterReadPixels(raster, buffer.data(), header.cupsBytesPerLine) !=
          header.cupsBytesPerLine) {
        whole = false;  // Ghostscript stopped inside the page
        break;
      }
      pages.line(y, buffer.data());
    }
    pages.endPage(result.canceled);
    if (result.canceled) break;
  }
  if (raster) cupsRasterClose(raster);

  // A cancel or a refused page leaves Ghostscript writing to a pipe no one
  // reads: it is stopped. Otherwise the stream has ended and so has it.
  const int status = result.canceled || !result.message.empty() ? gs.stop() : gs.wait();
  if (result.canceled) return result;
  if (!result.message.empty()) return result;
  std::lock_guard lock(saidMutex);
  std::string said = firstError.empty() ? lastLine : firstError;
  while (!said.empty() && (said.back() == '.' || said.back() == ' ')) said.pop_back();
  if (status != 0) {
    result.message = "Ghostscript could not render the document (exit status " +
                     std::to_string(status) + (said.empty() ? ")" : "): " + said);
  } else if (result.pages == 0 && !said.empty()) {
    result.message = "Ghostscript rendered no page: " + said;
  } else if (!whole) {
    result.message = "Ghostscript's raster output ended inside a page";
  } else if (result.pages == 0) {
    result.message = "the document has no pages to print";
  } else {
    result.ok = true;
  }
  return result;
}

}  // namespace qv
