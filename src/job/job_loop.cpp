#include "job/job_loop.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "job/band_reader.h"
#include "job/copies.h"
#include "job/job_ops.h"
#include "job/page_source.h"
#include "job/ppm_reader.h"
#include "job/termination.h"
#include "output/image_format.h"
#include "output/stream_writer.h"
#include "settings/report_error.h"

namespace qv {
namespace {

constexpr int kFamily = 5;

template <typename T>
bool allocateRecord(std::unique_ptr<T>& record) {
  try {
    record = std::make_unique<T>();  // value-initialised: every field starts at zero
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// SIGTERM during a page copy: pad the output, close the job, and end with 0.
// Without pad the job is closed as it stands.
int16_t terminateJob(JobContext& job, JobState& state, bool pad = true) {
  if (pad) padOutput(job);
  if (job.catchTermination) ignoreTermination();
  job.ops.endJob(job);
  flushOutput(job.out);
  job.tempFile.remove();  // a copy of the user's page must not outlive the job
  freeJobRecords(job, state);
  freePageBuffer(job);
  job.terminated = true;
  return kTerminated;
}

// The output failed: whatever follows cannot reach the printer. The job stops
// here, with nothing more written and the user's pixels removed.
int16_t abandonJob(JobContext& job, JobState& state) {
  if (job.catchTermination) ignoreTermination();
  job.tempFile.remove();
  freeJobRecords(job, state);
  freePageBuffer(job);
  return kWriteFailed;
}

int reportWriteFailure(const JobContext& job) {
  const int error = job.out.error();
  std::fprintf(stderr, "ERROR: The printer job could not be written%s%s\n", error ? ": " : "",
               error ? std::strerror(error) : "");
  return 1;
}

}  // namespace

// Every printer name belongs to the one family there is.
int checkPrinterModel(JobContext& job, const char*) {
  job.printerFamily = kFamily;
  return 0;
}

int selectJobOps(JobContext& job) {
  static constexpr JobOps kFamilyOps{startJob, endJob, startPage, endPage, printBand};
  if (job.printerFamily != kFamily) return 1;
  job.ops = job.familyOps ? *job.familyOps : kFamilyOps;
  return 0;
}

void clearJobOps(JobContext& job) {
  job.ops = JobOps{};
}

int allocateJobRecords(JobContext& job, JobState& state) {
  if (!allocateRecord(job.params) || !allocateRecord(job.device) || !allocateRecord(job.band)) {
    return 1;
  }
  state.params = job.params.get();
  state.device = job.device.get();
  state.band = job.band.get();
  return 0;
}

void freeJobRecords(JobContext& job, JobState& state) {
  job.params.reset();
  job.device.reset();  // with it the work areas
  job.band.reset();
  state.params = nullptr;
  state.device = nullptr;
  state.band = nullptr;
}

void padOutput(JobContext& job) {
  static constexpr uint8_t kZeros[image::kTerminationPadBytes] = {};
  writeBytes(job.out, kZeros, sizeof kZeros);
}

int16_t beginPageCopy(JobContext& job, const JobSettings& settings, int sequence, JobState& state) {
  if (job.catchTermination) handleTermination();
  state.bandIndex = 0;
  job.pageStarted = false;
  if (sequence == 1) {
    if (const int16_t status = job.ops.startJob(job, settings, state)) {
      std::fputs("ERROR: Initializing printer for new job failed.\n", stderr);
      return status;
    }
  }
  ++state.pageCount;
  return 0;
}

int16_t readPageBands(JobContext& job, const JobSettings& settings, JobState& state) {
  if (settings.printHeight == 0) return 0;
  // One band holds the whole printable height; its rows are read a few at a
  // time while the first ones render, except where the page prints bottom-up.
  // A white back has nothing to read, whichever way it prints.
  const bool bottomUp =
      !job.whiteBack && (pageOrientationBits(*state.params, *state.device) & 0x02);
  BandReader rows(job, settings, bottomUp);
  switch (rows.start()) {
    case BandReader::Start::kRead:
      break;
    case BandReader::Start::kInterrupted:
      // Nothing of the page copy is in the job yet. A front end that cancels
      // through its page source gets no padding where no image is open,
      // which would leave the job malformed; the filters' SIGTERM keeps its
      // bytes.
      return terminateJob(job, state, job.catchTermination);
    case BandReader::Start::kNothing:
      // Nothing was printed of the page, and a first band that cannot be read
      // ends the copy without an error status.
      return 0;
    case BandReader::Start::kNoFile:
    case BandReader::Start::kFileFailed:
    case BandReader::Start::kNoMemory:
      return 1;
  }
  job.pageRows = &rows;
  struct Detach {
    JobContext& job;
    ~Detach() { job.pageRows = nullptr; }
  } detach{job};

  job.pageStarted = true;
  if (const int16_t started = job.ops.startPage(job, settings, state)) {
    std::fputs("ERROR: Initializing the printer for new page failed.\n", stderr);
    return started;
  }
  const int16_t status = job.ops.printBand(job, settings, state);
  if (terminationRequested() || rows.stopped()) return terminateJob(job, state);
  if (job.out.failed()) return abandonJob(job, state);
  if (!rows.finish()) return terminateJob(job, state);
  freePageBuffer(job);
  ++state.bandIndex;
  return rows.playbackFailed() ? int16_t{1} : status;
}

int16_t finishPageCopy(JobContext& job, const JobSettings& settings, JobState& state) {
  if (job.pageStarted) {
    if (const int16_t status = job.ops.endPage(job, settings, state)) return status;
  }
  flushOutput(job.out);
  if (job.catchTermination) ignoreTermination();
  // A request that came after the last safe point of the copy is still honoured.
  if (terminationRequested()) return terminateJob(job, state);
  if (job.out.failed()) return abandonJob(job, state);
  return 0;
}

namespace {

// One page copy from its start to its end: its status, or kTerminated or
// kWriteFailed once the job has been ended.
int16_t printPageCopy(JobContext& job, const JobSettings& settings, JobState& state) {
  // Page copies are numbered as they begin: the first of the job starts it.
  if (const int16_t status = beginPageCopy(job, settings, state.pageCount + 1, state)) {
    return status;
  }
  const int16_t status = readPageBands(job, settings, state);
  if (status == kTerminated || status == kWriteFailed) return status;
  const int16_t finished = finishPageCopy(job, settings, state);
  if (finished == kTerminated || finished == kWriteFailed) return finished;
  return status;
}

// A sheet whose front is printed gets a white back, so that what follows
// starts a sheet of its own. One-sided, and on a sheet with both sides, there
// is nothing to do.
int16_t endSheet(JobContext& job, const JobSettings& settings, JobState& state) {
  if (settings.duplex == 0 || !state.device || (state.device->pageCounter & 1) == 0) return 0;
  const int page = job.pageNumber;
  job.whiteBack = true;
  job.pageNumber = 0;
  const int16_t status = printPageCopy(job, settings, state);
  job.whiteBack = false;
  job.pageNumber = page;
  return status;
}

// Where the job loop stands with its page source.
enum class Take { kPage, kEnd };

Take takePage(JobContext& job, const JobSettings& settings, int& pagesRead) {
  const NextPage next = settings.input->nextPage();
  if (next == NextPage::kMalformed) {
    reportError(Error::kPrintPhase);
    return Take::kEnd;
  }
  if (next == NextPage::kEnd) return Take::kEnd;
  ++pagesRead;
  job.pageNumber = pagesRead;
  return Take::kPage;
}

}  // namespace

int runJob(JobContext& job, const JobSettings& settings) {
  JobState state;
  if (checkPrinterModel(job, job.settings.printerName) != 0) {
    std::fputs("ERROR: Unknown printer model.\n", stderr);
    return 1;
  }
  if (const int code = selectJobOps(job)) {
    std::fputs("ERROR: Setting function table failed!\n", stderr);
    return code;
  }
  if (allocateJobRecords(job, state) != 0) {
    std::fputs("molloc fasle\n", stderr);  // misspelt, and kept: spoolers' logs are matched on it
    return 1;
  }

  // Uncollated copies are passes over every page in turn, from the page's
  // temporary file after the first. On two sides a pass over one page would
  // put the page on both sides of a sheet: there the passes go over the
  // pages of a sheet instead, both sides, every pass on a sheet of its own.
  int pagesRead = 0;
  int16_t status = 0;
  Take taken = takePage(job, settings, pagesRead);
  while (taken == Take::kPage) {
    if (pagesRead == 1) {
      state.collate = settings.collate;
      job.copyCount = (settings.collate == 1 || settings.copies <= 1) ? 1 : settings.copies;
    }
    const bool useTempFile = settings.collate == 0 && job.copyCount > 1;
    const bool bySheet = useTempFile && settings.duplex != 0;
    job.copyIndex = 0;
    if (settings.input->startsCopy() && (status = endSheet(job, settings, state)) != 0) break;

    // The first pass, over the page and, by sheet, over the pages that fill
    // the sheet with it: pages left out as blank take no side of it.
    if (useTempFile) prepareTempFile(job);
    const uint32_t sidesBefore = state.device->pageCounter;
    const int firstPage = pagesRead;
    status = printPageCopy(job, settings, state);
    taken = Take::kEnd;
    bool takenAhead = false;  // a page is taken that starts the next sheet
    while (status == 0 && bySheet && state.device->pageCounter - sidesBefore < 2) {
      if ((taken = takePage(job, settings, pagesRead)) != Take::kPage) break;
      if (settings.input->startsCopy()) {
        takenAhead = true;
        break;
      }
      status = printPageCopy(job, settings, state);
    }
    const int lastPage = takenAhead ? pagesRead - 1 : pagesRead;
    const int nextPage = pagesRead;

    // The further passes, each over the same pages; by sheet, a pass begins
    // a sheet of its own.
    for (job.copyIndex = 1; status == 0 && job.copyIndex < job.copyCount; ++job.copyIndex) {
      if (bySheet && (status = endSheet(job, settings, state)) != 0) break;
      prepareTempFile(job);
      for (int page = firstPage; status == 0 && page <= lastPage; ++page) {
        job.pageNumber = page;
        status = printPageCopy(job, settings, state);
      }
    }
    // The passes are over, or one failed and the job ends: either way the
    // copy of the user's pixels goes.
    job.tempFile.remove();
    if (status != 0) break;
    job.pageNumber = nextPage;
    if (!bySheet || (taken == Take::kPage && !takenAhead)) {
      taken = takePage(job, settings, pagesRead);
    }
  }
  if (status == kTerminated) return 0;
  if (status == kWriteFailed) return reportWriteFailure(job);

  if (pagesRead > 0) {
    job.ops.endJob(job);
    flushOutput(job.out);
  }
  freeJobRecords(job, state);
  clearJobOps(job);
  if (job.out.failed()) return reportWriteFailure(job);
  if (pagesRead == 0) {
    std::fputs("ERROR: No pages found!\n", stderr);
    return 1;
  }
  std::fputs("INFO: The printer is ready to print.\n", stderr);
  return 0;
}

}  // namespace qv
