#pragma once
// The numbers the job is printed with: page geometry in points and 1/120 inch,
// media, resolution, colour mode, packed colour adjustments and option flags.
#include <cstdint>

#include "settings/job_settings.h"

namespace qv {

namespace PrintFlag {
inline constexpr uint16_t kDuplex = 0x0004;
inline constexpr uint16_t kDuplexNoTumble = 0x0008;
inline constexpr uint16_t kDuplexTumble = 0x0010;
inline constexpr uint16_t kTonerSave = 0x0020;
inline constexpr uint16_t kMatchVivid = 0x0080;
inline constexpr uint16_t kMatchNone = 0x0100;
inline constexpr uint16_t kImproveGray = 0x0200;
inline constexpr uint16_t kEnhanceBlack = 0x0400;
inline constexpr uint16_t kReverse = 0x1000;
}  // namespace PrintFlag

struct PrintParams {
  int16_t printLeft = 0;
  int16_t printTop = 0;
  int16_t printBottom = 0;
  int16_t printRight = 0;
  int16_t pageHeight = 0;  // 1/120 inch
  int16_t pageWidth = 0;
  int16_t pageSize = 0;
  uint16_t adjustBrightnessContrast = 0;  // low byte brightness, high byte contrast
  uint16_t adjustRedGreen = 0;
  uint16_t adjustBlueSaturation = 0;
  int16_t resolution = 0;  // 1 Normal, 2 Fine
  int16_t colorMode = 0;   // 0 Mono, 1 FullColor, 2 Auto
  int16_t mediaType = 0;
  uint16_t flags = 0;
};

// The band geometry that derivePrintParams fills in the job's working record.
struct BandGeometry {
  int16_t bandsPerPage = 0;
  int16_t lastBandRows = 0;
  int16_t bandRows = 0;
  int32_t rowBytes = 0;
  int16_t rowPixels = 0;
};

// Where translateSettings finds the printable size.
enum class PaperInfo {
  kFile,     // the paper-information file at paperInfoPath
  kBuiltIn,  // the family's built-in sizes
};

// Copies the settings into JobSettings, reads the printable size of the paper
// and derives the page geometry. 0, or 1, 6 or 7.
int translateSettings(const SettingsTable& table, JobSettings& settings,
                      PaperInfo paperInfo = PaperInfo::kFile);

// Largest printable width the band renderer's plane rows can hold (2880 bytes).
inline constexpr int kMaxPrintWidthNormal = 23040;
inline constexpr int kMaxPrintWidthFine = 5760;

// Refuses, with code 12 and the page-size name, a printable size that cannot be
// printed: not positive as stored, or wider than the plane rows can hold.
int checkPrintableSize(const SettingsTable& table, const JobSettings& settings);

void derivePrintParams(const JobSettings& settings, PrintParams& params, BandGeometry& geometry);

}  // namespace qv
