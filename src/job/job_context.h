#pragma once
// Everything the filter keeps for one job, in one record passed by reference, so
// that a whole job can run in-process on in-memory streams.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "halftone/dither_tables.h"
#include "job/page_memory.h"
#include "output/band_renderer.h"
#include "output/device_context.h"
#include "output/output_stream.h"
#include "settings/job_settings.h"
#include "settings/print_params.h"
#include "settings/settings_table.h"

namespace qv {

struct JobContext;
class BandReader;

// Page flags of JobState.
namespace PageFlag {
inline constexpr uint16_t kBlankSkipped = 0x1;  // the current page is being left out
}  // namespace PageFlag

// The temporary file of a page printed in several uncollated passes: it owns
// its descriptor; the file has no name from the moment it is created, and is
// gone once the descriptor is closed.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() { remove(); }

  // A new file in "TMPDIR" or "/tmp"; false when none could be created.
  bool create();
  // False when the file cannot be read from its start again.
  bool rewind();
  // Closes the file, if there is one, and with it the file goes.
  void remove();
  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// The working record of one job, handed to every job operation.
struct JobState {
  BandGeometry geometry;  // bandsPerPage, lastBandRows, bandRows, rowBytes, rowPixels
  int16_t bandIndex = 0;
  int16_t collate = 0;
  const uint8_t* pixels = nullptr;
  DeviceContext* device = nullptr;
  BandDescriptor* band = nullptr;
  BandRect bufferRect;
  BandRect pageRect;
  PrintParams* params = nullptr;
  uint16_t pageFlags = 0;
  int16_t nonBlankPages = 0;
  int16_t pageCount = 0;
};

// The five job operations of a printer family; each returns 0 for success.
struct JobOps {
  int16_t (*startJob)(JobContext&, const JobSettings&, JobState&) = nullptr;
  int16_t (*endJob)(JobContext&) = nullptr;
  int16_t (*startPage)(JobContext&, const JobSettings&, JobState&) = nullptr;
  int16_t (*endPage)(JobContext&, const JobSettings&, JobState&) = nullptr;
  int16_t (*printBand)(JobContext&, const JobSettings&, JobState&) = nullptr;
};

struct JobContext {
  explicit JobContext(std::FILE* output);
  explicit JobContext(ByteSink& output);
  JobContext(const JobContext&) = delete;
  JobContext& operator=(const JobContext&) = delete;

  SettingsTable settings;
  std::string tableDirectory;  // always ends with "/"
  OutputStream out;
  JobOps ops;
  const JobOps* familyOps = nullptr;  // the operations selectJobOps installs; tests may wrap them
  int printerFamily = 0;

  // Job records, from the first page to the end of the job.
  std::unique_ptr<PrintParams> params;
  std::unique_ptr<DeviceContext> device;
  std::unique_ptr<BandDescriptor> band;
  std::unique_ptr<DitherTables> dither;

  // The pixels of the band being printed. The storage is kept from page to page
  // while its size stays the same: a fresh page-sized allocation costs page faults.
  uint8_t* pageBuffer = nullptr;
  PageMemory pageStorage;          // a whole page, for the pages that need one
  PageMemory bandStorage;          // the ring of bands a streamed page is read into
  BandReader* pageRows = nullptr;  // the rows of the page copy being printed

  // Uncollated copies: the passes over each page (on two sides, over the
  // pages of each sheet) and their temporary file.
  int copyCount = 1;
  int copyIndex = 0;
  TempFile tempFile;
  // The input page of the page copy being printed, from 1; 0 for a white back.
  int pageNumber = 0;
  // The page copy being printed is the white back of a sheet whose front ends
  // a copy: it is neither read nor recorded, and never left out as blank.
  bool whiteBack = false;

  // Recoverable notices (a cache file missing or unusable: the built-in
  // tables print) are "INFO: " lines on standard error, as ppmtoqvpdl writes
  // them; a front end may take their text itself, for a spooler's debug log.
  std::function<void(const std::string&)> notice;
  // Cache files are looked for in the table folder and then in the working
  // directory, as ppmtoqvpdl does; a front end that a spooler runs where it
  // likes looks in the table folder alone.
  bool tablesInWorkingDirectory = true;

  // The filters end a job at SIGTERM; a printer application, which runs many
  // jobs in one process and has signals of its own, cancels through its
  // page source instead.
  bool catchTermination = true;

  bool pageStarted = false;  // startPage ran for the current page copy
  bool terminated = false;   // the termination sequence has run
};

}  // namespace qv
