#include "app/raster_job.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "fd_io.h"
#include "job/job_ops.h"
#include "settings/print_params.h"
#include "settings/settings_table.h"

namespace qv {

// The job, with the page copies it has written: the job loop's thread counts,
// the framework's asks.
struct RasterJob::CountingJob : JobContext {
  using JobContext::JobContext;
  std::atomic<int> impressions{0};
};

namespace {

int16_t countedEndPage(JobContext& context, const JobSettings& settings, JobState& state) {
  // A white back that starts a copy on a sheet of its own is no side of the
  // document, as in the filter's page log.
  const bool printed = !(state.pageFlags & PageFlag::kBlankSkipped) && !context.whiteBack;
  const int16_t status = endPage(context, settings, state);
  if (status == 0 && printed) ++static_cast<RasterJob::CountingJob&>(context).impressions;
  return status;
}

constexpr JobOps kCountingOps{startJob, endJob, startPage, countedEndPage, printBand};

}  // namespace

int RasterJob::impressions() const {
  return job_ ? job_->impressions.load() : 0;
}

RasterJob::RasterJob(const PrinterModel& model, JobRequest request, ByteSink& sink,
                     std::function<bool()> canceled)
    : model_(model), request_(std::move(request)), sink_(sink), canceled_(std::move(canceled)) {}

RasterJob::~RasterJob() {
  if (feed_ && loop_.joinable()) feed_->cancel();
  endJob();
}

std::string RasterJob::start(const cups_page_header2_t& firstPage) {
  job_ = std::make_unique<CountingJob>(sink_);
  job_->familyOps = &kCountingOps;
  // The application has signals of its own and runs many jobs at once: a job
  // ends through its page source.
  job_->catchTermination = false;
  // The server's working directory is nobody's table folder.
  job_->tablesInWorkingDirectory = false;
  job_->notice = notice_;
  const SettingPairs pairs = jobSettings(model_, request_, firstPage);
  std::vector<SettingPair> view;
  for (const auto& [key, value] : pairs) view.push_back({key, value});
  settings_.paperInfoPath = paperInfoPath_;
  const PaperInfo paper = paperInfoPath_ ? PaperInfo::kFile : PaperInfo::kBuiltIn;
  if (buildSettings(job_->settings, model_.name, view) != 0 ||
      translateSettings(job_->settings, settings_, paper) != 0) {
    return "the job's settings were refused";
  }
  rowBytes_ = static_cast<std::size_t>(settings_.bytesPerRow);
  pageRows_ = settings_.printHeight;
  copies_ = collatedCopies(request_);
  if (copies_ > 1 && !kept_.create()) keepFailed_ = true;
  feed_ = std::make_unique<RowFeed>(rowBytes_, static_cast<std::size_t>(pageRows_));
  feed_->setLendLimit(lendLimit_);
  settings_.input = feed_.get();
  loop_ = std::thread([this] {
    printJob(*job_, settings_);
    feed_->close();
  });
  return "";
}

bool RasterJob::keep(const uint8_t* row, std::size_t rows) {
  if (!kept_.isOpen() || keepFailed_) return false;
  if (!writeAll(kept_.fd(), row, rows * rowBytes_)) keepFailed_ = true;
  return !keepFailed_;
}

uint8_t* RasterJob::nextRow() {
  if (rowsGiven_ >= pageRows_) return nullptr;
  return feed_->row();
}

void RasterJob::rowDone(const uint8_t* row) {
  keep(row);
  feed_->rowDone();
  ++rowsGiven_;
}

std::string RasterJob::beginPage(const cups_page_header2_t& header) {
  if (ended_) return "the job has ended";
  if (std::string why = rasterProblem(header); !why.empty()) {
    refused_ = true;  // the job ends with the pages before, and no further copies
    endJob();
    return why;
  }
  if (!loop_.joinable()) {
    if (std::string why = start(header); !why.empty()) {
      ended_ = true;
      return why;
    }
  }
  // The framework repeats these one-page documents for copies: on two sides,
  // the job loop gives each copy a sheet of its own.
  placement_.emplace(header, settings_.printWidth);
  // Kept pages are written out row by row as they pass: those are copied.
  lending_ = lendLimit_ > 0 && !kept_.isOpen() && placement_->printableBytesAt() >= 0 &&
             placement_->leadingWhiteRows() == 0;
  feed_->beginPage(pages_ > 0 && repeatsPagesForCopies(request_.format), lending_);
  pageOpen_ = true;
  rowsGiven_ = 0;
  ++pages_;
  // A raster that starts below the printable area's top: white rows first.
  const long white = std::min(placement_->leadingWhiteRows(), pageRows_);
  for (long i = 0; i < white; ++i) {
    uint8_t* row = nextRow();
    if (!row) break;
    std::memset(row, 0xFF, rowBytes_);
    rowDone(row);
  }
  return "";
}

void RasterJob::line(unsigned y, const uint8_t* line) {
  lines(y, line, 0, 1);
}

std::pair<long, long> RasterJob::printableRows(unsigned y, unsigned count) const {
  const long first = placement_->printableRow(y);
  return {std::max(first, 0L), std::min(first + static_cast<long>(count), pageRows_)};
}

void RasterJob::lines(unsigned y, const uint8_t* first, std::size_t stride, unsigned count) {
  if (!pageOpen_) return;
  // The rows in the margins are left out; the printable ones go over in runs
  // that fit the feed's buffer, a lock a run instead of one a row.
  const auto [top, bottom] = printableRows(y, count);
  const uint8_t* in = first + static_cast<std::size_t>(top - placement_->printableRow(y)) * stride;
  for (long row = top; row < bottom;) {
    if (rowsGiven_ >= pageRows_) return;
    std::size_t run = static_cast<std::size_t>(bottom - row);
    uint8_t* out = feed_->rows(run);
    if (!out) return;  // the job is over
    for (std::size_t i = 0; i < run; ++i, in += stride)
      placement_->convertRow(in, out + i * rowBytes_);
    keep(out, run);
    feed_->rowsDone(run);
    rowsGiven_ += run;
    row += static_cast<long>(run);
  }
}

void RasterJob::lend(unsigned y, const uint8_t* first, std::size_t stride, unsigned count,
                     std::function<void()> giveBack) {
  if (!pageOpen_ || !lending_) {
    lines(y, first, stride, count);
    if (giveBack) giveBack();
    return;
  }
  // The printable rows of the lines, and in them the printable columns.
  const auto [top, bottom] = printableRows(y, count);
  if (top >= bottom) {
    if (giveBack) giveBack();
    return;
  }
  const uint8_t* in = first +
                      static_cast<std::size_t>(top - placement_->printableRow(y)) * stride +
                      static_cast<std::size_t>(placement_->printableBytesAt());
  feed_->lend(in, static_cast<std::ptrdiff_t>(stride), static_cast<std::size_t>(bottom - top),
              std::move(giveBack));
  rowsGiven_ += bottom - top;
}

void RasterJob::endPage(bool canceled) {
  if (!feed_ || ended_) return;
  if (canceled) feed_->cancel();
  if (!pageOpen_) return;
  // The kept page is whole: rows the raster did not have are white.
  if (kept_.isOpen() && !canceled) {
    const std::vector<uint8_t> white(rowBytes_, 0xFF);
    for (; rowsGiven_ < pageRows_ && keep(white.data()); ++rowsGiven_) {
    }
  }
  feed_->endPage();
  pageOpen_ = false;
}

void RasterJob::feedCopies() {
  if (copies_ <= 1 || pages_ == 0 || refused_ || feed_->canceled()) return;
  const auto missing = [&](int printed, const char* why) {
    problem_ =
        std::to_string(printed) + " of " + std::to_string(copies_) + " copies printed: " + why;
  };
  if (keepFailed_) return missing(1, "the pages could not be kept for the others");
  // Between pages a cancel needs no cutting short: the job just ends with the
  // pages it has, whole.
  const auto canceled = [&] { return canceled_ && canceled_(); };
  bool readFailed = false, stopped = false;
  int copy = 1;
  for (; copy < copies_ && !readFailed && !stopped; ++copy) {
    if ((stopped = canceled())) break;
    readFailed = !kept_.rewind();
    for (int page = 0; page < pages_ && !readFailed && !stopped; ++page) {
      if ((stopped = canceled())) break;
      // On two sides, the job loop starts each copy on a sheet of its own.
      feed_->beginPage(page == 0);
      for (long y = 0; y < pageRows_ && !readFailed; ++y) {
        uint8_t* row = feed_->row();
        if (!row) break;  // the job is over
        readFailed = !readAll(kept_.fd(), row, rowBytes_);
        if (readFailed) std::memset(row, 0xFF, rowBytes_);
        feed_->rowDone();
      }
      feed_->endPage();
    }
  }
  kept_.remove();
  if (readFailed) missing(copy - 1, "the pages kept for the copies could not be read");
}

void RasterJob::abandon() {
  refused_ = true;
  endJob();
}

void RasterJob::endJob() {
  if (ended_) return;
  if (pageOpen_) endPage();
  ended_ = true;
  if (!loop_.joinable()) return;
  feedCopies();
  feed_->endJob();
  loop_.join();
  if (job_->out.failed()) problem_ = "the printer did not take the whole job";
}

}  // namespace qv
