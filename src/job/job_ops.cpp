#include "job/job_ops.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "job/band_reader.h"
#include "job/copies.h"
#include "output/band_renderer.h"
#include "output/job_header.h"
#include "output/page.h"
#include "output/stream_writer.h"
#include "settings/media_tables.h"

namespace qv {
namespace {

// The device tray code of the InputSlot text, 0 (sent as automatic selection)
// for none.
int16_t trayCode(const char* slot) {
  if (!slot) return 0;
  for (const Tray& t : kTrays) {
    if (std::strcmp(slot, t.setting) == 0) return t.code;
  }
  return 0;
}

// The count QVPDL_THREADS sets, or 0.
int threadsSet() {
  const char* text = std::getenv("QVPDL_THREADS");
  if (!text) return 0;
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || n < 1) return 0;
  return static_cast<int>(std::min<long>(n, kMaxRenderThreads));
}

}  // namespace

int ditherMode(const PrintParams& params) {
  return (params.resolution == 2 ? 1 : 0) | ((params.flags & PrintFlag::kTonerSave) ? 2 : 0);
}

bool renderThreadsFixed() {
  return threadsSet() != 0;
}

int renderWorkerCount() {
  int threads = threadsSet();
  if (threads == 0) {
    cpu_set_t cpus;
    threads = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    threads = std::clamp(threads, 1, kMaxRenderThreads);
  }
  // One thread alone renders on the job's own thread; more are workers beside it.
  return threads == 1 ? 0 : threads;
}

uint8_t pageOrientationBits(const PrintParams& params, const DeviceContext& device) {
  uint8_t bits = (params.flags & PrintFlag::kReverse) ? 3 : 0;
  // Two-sided without tumble: every other sheet side is turned.
  if (device.duplexMode == Duplex::kNoTumble && (device.pageCounter & 1)) bits ^= 3;
  return bits;
}

int16_t startJob(JobContext& job, const JobSettings& settings, JobState& state) {
  derivePrintParams(settings, *state.params, state.geometry);
  const PrintParams& params = *state.params;
  const CacheLookup lookup{job.tableDirectory, job.tablesInWorkingDirectory, job.notice};
  if (loadDitherTables(job.dither, lookup, ditherMode(params), params.colorMode != 0 ? 1 : 0) !=
      0) {
    return 1;
  }

  prepareThresholds(*job.dither, static_cast<uint32_t>(state.geometry.rowPixels));

  DeviceContext& device = *state.device;
  setupJobDevice(device, params, state.collate);
  device.out = &job.out;
  device.dither = job.dither.get();
  device.renderWorkers = renderWorkerCount();
  device.renderOnIdleCores = !renderThreadsFixed();
  if (const uint32_t rows = settings.input ? settings.input->unitRows() : 0; rows > 0) {
    device.unitRows = rows;
  }
  if (allocateDeviceAreas(device, state.geometry.rowPixels) != 0) return 1;
  device.pageCounter = 0;
  writeJobHeader(device, lookupSetting(job.settings, "QVImproveOutput"));
  return 0;
}

int16_t endJob(JobContext& job) {
  if (job.device) writeJobTrailer(*job.device);
  freeDitherTables(job.dither);
  return 0;
}

int16_t startPage(JobContext& job, const JobSettings& settings, JobState& state) {
  // A white back is there to end its sheet: it is never left out.
  if (!job.whiteBack && isBlankPage(job, settings, state)) return 0;

  DeviceContext& device = *state.device;
  device.mediaSource = trayCode(lookupSetting(job.settings, "InputSlot"));
  setupBand(*state.band, state.geometry, state.bandIndex, state.pixels);
  device.orientationBits = pageOrientationBits(*state.params, device);
  device.copies = settings.copies;
  writePageBegin(device);
  ++device.pageCounter;
  return 0;
}

int16_t endPage(JobContext& job, const JobSettings&, JobState& state) {
  DeviceContext& device = *state.device;
  if (!(state.pageFlags & PageFlag::kBlankSkipped)) writePageEnd(device);
  // The replay of a saved blank page would come here; it never triggers, and
  // all that is left of it is that the next page starts unskipped.
  state.pageFlags &= static_cast<uint16_t>(~PageFlag::kBlankSkipped);
  flushOutput(job.out);
  return 0;
}

int16_t printBand(JobContext& job, const JobSettings&, JobState& state) {
  if (state.pageFlags & PageFlag::kBlankSkipped) return 0;
  state.pixels = job.pageBuffer;
  BandDescriptor& band = *state.band;
  setupBand(band, state.geometry, state.bandIndex, state.pixels);
  if (state.bandIndex == 0) {
    state.pageRect = state.bufferRect = BandRect{0, 0, band.width, band.rows};
  }
  const int32_t n = band.rows;
  state.pageRect.bottom = state.pageRect.top + n;
  state.bufferRect.bottom = state.bufferRect.top + n;
  renderBand(*state.device, band, state.pageRect, *job.pageRows);
  state.pageRect.top += n;
  return 0;
}

}  // namespace qv
