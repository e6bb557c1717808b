#pragma once
// The job's render and output record: what the job header, the pages and the band
// renderer need to know about the job, its colour parameters, and its work areas.
#include <cstdint>
#include <memory>
#include <vector>

#include "color/color_params.h"
#include "output/image_format.h"
#include "output/output_stream.h"
#include "output/render_pool.h"
#include "settings/print_params.h"

namespace qv {

struct DitherTables;

// Run form of a converted row: one C, M, Y, K value and a length per run.
struct ConversionBuffers {
  uint8_t* lineC = nullptr;
  uint8_t* lineM = nullptr;
  uint8_t* lineY = nullptr;
  uint8_t* lineK = nullptr;
  uint16_t* lineRuns = nullptr;
  int runCount = 0;
};

// One band of RGB pixels.
struct BandDescriptor {
  int32_t width = 0;
  int32_t rows = 0;
  const uint8_t* pixels = nullptr;
  int32_t stride = 0;
};

// Four plane rows, then one image block per plane.
inline constexpr std::size_t kBandWorkAreaBytes =
    image::kPlaneRowAreaBytes + kPlaneCount * image::kBlockBytes;

namespace Duplex {
inline constexpr uint16_t kTwoSided = 0x0300;
inline constexpr uint16_t kNoTumble = 0x0301;
inline constexpr uint16_t kTumble = 0x0311;
}  // namespace Duplex

struct DeviceContext {
  DeviceContext() = default;
  // color.grid, bandWorkArea and line point into the record's own storage.
  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;

  int16_t pageSize = 0;
  int16_t mediaSource = 0;
  bool monochrome = false;
  int16_t tonerSave = 0;  // 2 with toner save
  int16_t mediaType = 0;  // device media code 0..12
  bool autoColor = false;
  uint16_t duplexMode = 0;
  int16_t renderMode = 0;  // 1 monochrome, 2 colour
  uint8_t collate = 0;
  int32_t copies = 0;
  bool sessionOpen = false;
  uint32_t pageCounter = 0;
  uint8_t orientationBits = 0;  // 0x01 page announced as turned, 0x02 rows bottom-up
  uint8_t colorTableLoaded = 0;
  ColorParams color;
  uint8_t* bandWorkArea = nullptr;
  int16_t imageRows = 0;
  int32_t imageOpen = 0;

  ConversionBuffers line;
  OutputStream* out = nullptr;           // where the job goes
  const DitherTables* dither = nullptr;  // the job's level patterns
  int renderWorkers = 0;                 // worker threads; 0 renders on the job's own thread
  bool renderOnIdleCores = false;        // start workers only while a processor is idle
  uint32_t unitRows = kUnitRows;         // rows a worker renders at a time, at most
  std::unique_ptr<RenderPool> pool;      // the workers and their scratch

  // Job-lifetime storage behind bandWorkArea, color.grid and line.
  std::vector<uint8_t> bandWorkStorage;
  std::vector<uint8_t> colorWorkStorage;
  std::vector<uint8_t> conversionStorage;
  std::vector<uint16_t> runStorage;
};

void setupJobDevice(DeviceContext& device, const PrintParams& params, int16_t collate);
// 0, or 1 when an allocation failed (what was obtained stays with the record).
// Starts the job's renderWorkers workers, with units bands of rows in flight.
int allocateDeviceAreas(DeviceContext& device, int16_t rowPixels);

// Bands of rows the renderer keeps in flight with this many workers.
int renderUnits(int workers);
void setupBand(BandDescriptor& band, const BandGeometry& geometry, int16_t bandIndex,
               const uint8_t* pixels);

}  // namespace qv
