#pragma once
// One printer-application job: raster pages handed over a line at a time, as
// the framework's raster callbacks have them, printed by the job operations on
// a thread of their own (RowFeed) into the caller's byte sink.
//
// The caller, per job: for every page beginPage(header), line() for every
// raster line, endPage(); then endJob(). Any of them may come after the job
// has ended (a refused page, a cancel, a failed write): they then do nothing,
// so that the framework's own order of calls after a failure does no harm.
//
// Copies: uncollated ones are the job loop's (every page its copies in a
// row; on two sides, every sheet). Collated ones are made here: the printable
// rows of every page are kept in an unnamed temporary file as they pass, and
// the job's pages are fed again from it for each further copy, whose first
// page tells the job loop that a copy starts: on two sides it then begins a
// sheet of its own, behind a white back where the copy before ended on a
// front.
#include <cups/raster.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "app/job_request.h"
#include "job/job_context.h"
#include "job/print_job.h"
#include "job/row_feed.h"
#include "output/output_stream.h"
#include "raster/raster_page.h"

namespace qv {

class RasterJob {
 public:
  // The sink outlives the job. canceled, when given, is asked while further
  // copies are fed: the caller's cancel then ends the job.
  RasterJob(const PrinterModel& model, JobRequest request, ByteSink& sink,
            std::function<bool()> canceled = {});
  ~RasterJob();
  RasterJob(const RasterJob&) = delete;
  RasterJob& operator=(const RasterJob&) = delete;

  // Where the job's recoverable notices go (a cache file missing: the
  // built-in tables print), as JobContext::notice; without, "INFO: " lines
  // on standard error. Before the first page.
  void onNotice(std::function<void(const std::string&)> notice) { notice_ = std::move(notice); }

  // "" when the page prints; else why not, and the job has ended with the
  // pages before it (nothing written when it was the first).
  std::string beginPage(const cups_page_header2_t& header);
  void line(unsigned y, const uint8_t* line);
  // Raster rows y to y + count - 1, each stride bytes after the one before.
  void lines(unsigned y, const uint8_t* first, std::size_t stride, unsigned count);
  // A caller whose lines stay where they lie for a while may lend them
  // instead (before the first page: at most runs runs of a page at once).
  // Where the page's printable rows are whole in its lines, the job's workers
  // read them there; else they are copied as by lines(). giveBack is called,
  // on any thread, once nothing reads them any more, at the latest when the
  // job has ended.
  void willLend(unsigned runs) { lendLimit_ = runs; }
  void lend(unsigned y, const uint8_t* first, std::size_t stride, unsigned count,
            std::function<void()> giveBack);
  // A canceled page ends the job at once, well-formed: the page's open block
  // is closed and the job trailer written, as the filter does at SIGTERM.
  void endPage(bool canceled = false);
  // Feeds the further collated copies, ends the job and waits until its last
  // byte went to the sink.
  void endJob();
  // The document broke off: the job ends with what it printed, without the
  // further copies of a document that is not whole.
  void abandon();

  // After endJob: "" when every page and copy went to the sink, else what is
  // missing, in one line.
  const std::string& problem() const { return problem_; }

  // The page sides printed so far: every page copy the job wrote; pages left
  // out as blank and the white backs that start copies on a sheet of their
  // own are not counted.
  int impressions() const;

  // Before the first page: the printable sizes of this paper-information
  // file instead of the family's own (the fuzz targets print tiny pages).
  void usePaperInfo(const char* path) { paperInfoPath_ = path; }

  // The job context, counting its page copies.
  struct CountingJob;

 private:
  std::string start(const cups_page_header2_t& firstPage);
  // Row of the page being fed, kept for the copies when they are collated.
  uint8_t* nextRow();
  // The printable rows [first, last) of raster lines y to y + count - 1.
  std::pair<long, long> printableRows(unsigned y, unsigned count) const;
  void rowDone(const uint8_t* row);
  void feedCopies();
  bool keep(const uint8_t* row, std::size_t rows = 1);

  const PrinterModel& model_;
  const JobRequest request_;
  const char* paperInfoPath_ = nullptr;
  ByteSink& sink_;
  std::function<bool()> canceled_;
  std::function<void(const std::string&)> notice_;

  std::unique_ptr<CountingJob> job_;
  JobSettings settings_;
  std::size_t rowBytes_ = 0;
  long pageRows_ = 0;
  std::unique_ptr<RowFeed> feed_;
  std::thread loop_;
  std::optional<RasterPlacement> placement_;
  bool pageOpen_ = false;
  unsigned lendLimit_ = 0;  // 0: the caller does not lend
  bool lending_ = false;    // the open page's rows are lent to the job
  long rowsGiven_ = 0;  // of the open page
  bool ended_ = false;
  bool refused_ = false;
  int pages_ = 0;
  int copies_ = 1;  // collated copies made here
  TempFile kept_;   // the kept pages, open while copies are to come
  bool keepFailed_ = false;
  std::string problem_;
};

}  // namespace qv
