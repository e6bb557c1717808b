/*
 * Fills the job's device record from the print settings and gives it its memory and render pool.
 * setupJobDevice has to run before allocateDeviceAreas, which sizes the buffers by the colour and
 * fine mode chosen there and also reads the worker settings already in the record. setupBand then
 * describes one band at a time from the page's geometry.
 */
#include "output/device_context.h"

#include <algorithm>
#include <new>

#include "output/band_renderer.h"
#include "settings/media_tables.h"

namespace qv {
namespace {

// Picks one byte and reads it as signed: 0xFE05 gives -2 with shift 8 and 5 with shift 0.
int16_t signedByte(uint16_t packed, int shift) {
  return static_cast<int8_t>(static_cast<uint8_t>(packed >> shift));
}

// Maps -128..127 to -255..253. The division truncates towards zero, so -1 stays -1, unlike the
// brightness shift.
int16_t scaleKey(int16_t key) {
  return static_cast<int16_t>(key * 255 / 128);
}

// Turns a failed allocation into false, so that the caller can return a status; storage that is
// reused is zeroed again.
template <typename T>
bool allocateZeroed(std::vector<T>& storage, std::size_t count) {
  try {
    storage.assign(count, T{});
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

void setupJobDevice(DeviceContext& d, const PrintParams& p, int16_t collate) {
  d.renderMode = p.colorMode == 0 ? 1 : 2;
  d.autoColor = p.colorMode == 2;
  d.mediaType = deviceMediaCode(p.mediaType);
  // The tumble flags count only together with kDuplex, and kDuplexNoTumble wins if both are set.
  if (!(p.flags & PrintFlag::kDuplex)) {
    d.duplexMode = 0;
  } else if (p.flags & PrintFlag::kDuplexNoTumble) {
    d.duplexMode = Duplex::kNoTumble;
  } else if (p.flags & PrintFlag::kDuplexTumble) {
    d.duplexMode = Duplex::kTumble;
  } else {
    d.duplexMode = Duplex::kTwoSided;
  }
  d.pageSize = p.pageSize;
  d.tonerSave = (p.flags & PrintFlag::kTonerSave) ? 2 : 0;
  d.collate = collate != 0 ? 1 : 0;

  ColorParams& c = d.color;
  const bool color = d.renderMode == 2;
  c.isColor = color ? 1 : 0;
  // Arithmetic shift: rounds towards minus infinity, so -1 becomes -2.
  c.brightness = static_cast<int16_t>((signedByte(p.adjustBrightnessContrast, 0) * 255) >> 7);
  c.contrast = signedByte(p.adjustBrightnessContrast, 8);
  // Monochrome jobs get zero keys and saturation, so adjust below then depends on brightness and
  // contrast alone.
  c.blueKey = color ? scaleKey(signedByte(p.adjustBlueSaturation, 0)) : int16_t{0};
  c.greenKey = color ? scaleKey(signedByte(p.adjustRedGreen, 8)) : int16_t{0};
  c.redKey = color ? scaleKey(signedByte(p.adjustRedGreen, 0)) : int16_t{0};
  c.saturation = color ? signedByte(p.adjustBlueSaturation, 8) : int16_t{0};
  // kMatchNone takes precedence over kMatchVivid.
  if (!color || (p.flags & PrintFlag::kMatchNone)) {
    c.matchingMode = 4;
  } else {
    c.matchingMode = (p.flags & PrintFlag::kMatchVivid) ? 3 : 0;
  }
  c.fineMode = p.resolution == 2 ? 1 : 0;
  c.improveGray = color && (p.flags & PrintFlag::kImproveGray) ? 1 : 0;
  c.enhanceBlack = (p.flags & PrintFlag::kEnhanceBlack) ? 1 : 0;
  // Reads enhanceBlack, so it must follow the line that sets it.
  c.pureBlack = color && !c.enhanceBlack ? 1 : 0;
  c.adjust = (c.brightness || c.contrast || c.redKey || c.greenKey || c.blueKey) ? 1 : 0;

  d.monochrome = !c.isColor;
  const uint32_t printablePt = static_cast<uint32_t>(p.printBottom - p.printTop);
  // Multiplying first keeps the fraction: 770 points give 6416 rows, where 600 / 72 taken first
  // would give 6160. The result fits int16_t up to 3932 points.
  d.imageRows = static_cast<int16_t>(printablePt * 600u / 72u);
  d.colorTableLoaded = 0;
  // Makes the next renderBand call open an image.
  d.imageOpen = 0;
}

// Stops at the first failure, so later pointers and the pool may be unset; the record must not be
// used for rendering then.
int allocateDeviceAreas(DeviceContext& d, int16_t rowPixels) {
  if (!allocateZeroed(d.bandWorkStorage, kBandWorkAreaBytes)) return 1;
  d.bandWorkArea = d.bandWorkStorage.data();
  if (!allocateZeroed(d.colorWorkStorage, kColorGridBytes)) return 1;
  d.color.grid = d.colorWorkStorage.data();

  // Colour: the K, C, M and Y run values one after the other; monochrome: one
  // value array that all four names share. The run lengths sit beside them.
  const std::size_t n = rowPixels > 0 ? static_cast<std::size_t>(rowPixels) : 0;
  if (!allocateZeroed(d.conversionStorage, (d.color.isColor ? 4 * n : n) + 24)) return 1;
  if (!allocateZeroed(d.runStorage, n + 12)) return 1;
  uint8_t* block = d.conversionStorage.data();
  ConversionBuffers& line = d.line;
  if (d.color.isColor) {
    line.lineK = block;
    line.lineC = block + n;
    line.lineM = block + 2 * n;
    line.lineY = block + 3 * n;
  } else {
    line.lineC = line.lineM = line.lineY = line.lineK = block;
  }
  line.lineRuns = d.runStorage.data();
  line.runCount = 0;

  const bool fine = d.color.fineMode == 1;
  // Must come out as in renderBand, whose block headers announce the row length the workers code
  // with.
  const uint32_t rowBytes =
      image::planeRowBytes(image::paddedWidth(static_cast<uint32_t>(n), fine), fine);
  try {
    d.pool = std::make_unique<RenderPool>(d.renderWorkers, renderUnits(d.renderWorkers), d.unitRows,
                                          rowPixels, d.color.isColor == 1, rowBytes,
                                          codedRowRoom(rowBytes, fine), d.renderOnIdleCores);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  return 0;
}

// No workers still gives 5 units; 4 workers give 8.
int renderUnits(int workers) {
  // A band for every worker and a few waiting, so that none is idle while the
  // oldest is assembled.
  return std::max(workers, 1) + 4;
}

// bandIndex counts from 0. The pixels are not copied, so they must outlive the band's use.
void setupBand(BandDescriptor& band, const BandGeometry& g, int16_t bandIndex,
               const uint8_t* pixels) {
  band.width = g.rowPixels;
  band.stride = g.rowBytes;
  band.pixels = pixels;
  band.rows = bandIndex == g.bandsPerPage - 1 ? g.lastBandRows : g.bandRows;
}

}  // namespace qv
