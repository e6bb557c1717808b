/*
 * Turns the settings table into the numbers a job is printed with. translateSettings fills
 * JobSettings from the table and the paper's printable size, and derivePrintParams works from that
 * record alone, so it needs a translateSettings that returned 0. checkPrintableSize belongs
 * between the two, because derivePrintParams does not test the size itself. Failures come back as
 * codes whose message has already been written.
 */
#include "settings/print_params.h"

#include <cstring>

#include "settings/paper_info.h"
#include "settings/report_error.h"

namespace qv {

int translateSettings(const SettingsTable& table, JobSettings& settings, PaperInfo paperInfo) {
  // Copies the whole destination size whatever the name's length, so table.printerName must be at
  // least as large as modelName.
  std::memcpy(settings.modelName, table.printerName, sizeof settings.modelName);
  auto inner = [&](int row) { return static_cast<int16_t>(GetPjpInnerValue(row, table)); };
  auto number = [&](int row) { return table.rows[row].number; };

  settings.mediaType = inner(Row::kMediaType);
  settings.resolution = inner(Row::kResolution);
  // This model has no duplex in kPrinterModels, so its setting is ignored.
  settings.duplex = std::strcmp(table.printerName, "qvl410") == 0 ? 0 : inner(Row::kDuplex);
  settings.reverse = inner(Row::kReverse);
  settings.pageSize = inner(Row::kPageSize);
  settings.colorMode = inner(Row::kMonoColor);
  settings.collate = inner(Row::kCollate);
  settings.colorMatching = inner(Row::kColorMatching);
  settings.tonerSave = inner(Row::kTonerSave);
  settings.enhanceBlack = inner(Row::kEnhanceBlack);
  settings.gray = inner(Row::kGray);

  settings.copies = number(Row::kCopies);
  settings.brightness = number(Row::kBrightness);
  settings.contrast = number(Row::kContrast);
  settings.redKey = number(Row::kRedKey);
  settings.greenKey = number(Row::kGreenKey);
  settings.blueKey = number(Row::kBlueKey);
  settings.saturation = number(Row::kSaturation);

  const int found = paperInfo == PaperInfo::kFile
                        ? readPaperInfo(settings.paperInfoPath, table, settings)
                        : builtInPaperInfo(table, settings);
  // The settings copied above stay in place on failure, but the geometry below is not computed.
  if (found != Error::kNone) return found;

  // The printable area at 600 pixels per inch, in points, with a 12-point margin
  // on every side.
  const int widthPt = settings.printWidth * 72 / 600;
  // Division drops the fraction: A4's 4760 x 6814 pixels give 571 x 817 points, hence a page of
  // 595 x 841 and a printBottomPt of 829, measured from the top edge.
  const int heightPt = settings.printHeight * 72 / 600;
  settings.pageWidthPt = static_cast<int16_t>(widthPt + 24);
  settings.pageHeightPt = static_cast<int16_t>(heightPt + 24);
  settings.printBottomPt = static_cast<int16_t>(heightPt + 12);
  settings.printLeftPt = 12;
  settings.bytesPerRow = settings.printWidth * 3;
  return Error::kNone;
}

int checkPrintableSize(const SettingsTable& table, const JobSettings& settings) {
  // A plane row of 2880 bytes holds 23040 pixels at one bit each, or 5760 at four bits.
  const int maxWidth = settings.resolution == 2 ? kMaxPrintWidthFine : kMaxPrintWidthNormal;
  // The size is stored in 16 bits, so a width of 40000 in the paper file arrives here as -25536
  // and fails the sign test.
  if (settings.printWidth > 0 && settings.printHeight > 0 && settings.printWidth <= maxWidth)
    return Error::kNone;
  const char* paper = lookupSetting(table, "PageSize");
  return reportError(Error::kOutOfRange, paper ? paper : "");
}

void derivePrintParams(const JobSettings& s, PrintParams& p, BandGeometry& g) {
  p = PrintParams{};
  p.printTop = static_cast<int16_t>(s.pageHeightPt - s.printBottomPt);
  p.printLeft = s.printLeftPt;
  p.printBottom = s.printBottomPt;
  p.printRight = static_cast<int16_t>(s.pageWidthPt - s.printLeftPt);
  // Points to 1/120 inch, again rounded down: 841 points become 1401.
  p.pageHeight = static_cast<int16_t>(s.pageHeightPt * 120 / 72);
  p.pageWidth = static_cast<int16_t>(s.pageWidthPt * 120 / 72);

  g.rowPixels = s.printWidth;
  // One band spans the whole printable height, so a positive height gives one band per page.
  g.bandRows = s.printHeight;
  g.rowBytes = s.bytesPerRow;
  if (g.bandRows > 0) {
    g.bandsPerPage = static_cast<int16_t>(s.printHeight / g.bandRows);
    g.lastBandRows = g.bandRows;
    if (const int rest = s.printHeight % g.bandRows) {
      g.bandsPerPage = static_cast<int16_t>(g.bandsPerPage + 1);
      g.lastBandRows = static_cast<int16_t>(rest);
    }
  }

  p.mediaType = s.mediaType < 0 ? int16_t{0} : s.mediaType;
  p.resolution = s.resolution;
  p.colorMode = s.colorMode;

  uint16_t flags = 0;
  if (s.tonerSave) flags |= PrintFlag::kTonerSave;
  if (s.enhanceBlack) flags |= PrintFlag::kEnhanceBlack;
  if (s.gray) flags |= PrintFlag::kImproveGray;
  // These are inner values, not the codes of kDuplexChoices, which number the two bindings the
  // other way round.
  if (s.duplex == 1) flags |= PrintFlag::kDuplex | PrintFlag::kDuplexTumble;
  if (s.duplex == 2) flags |= PrintFlag::kDuplex | PrintFlag::kDuplexNoTumble;
  if (s.reverse) flags |= PrintFlag::kReverse;
  if (s.colorMatching == 0) flags |= PrintFlag::kMatchNone;
  if (s.colorMatching == 2) flags |= PrintFlag::kMatchVivid;
  p.flags = flags;

  p.pageSize = s.pageSize;

  // Six signed bytes, packed in pairs with the first of each pair in the low byte.
  int16_t adjust[6] = {};
  // Mono uses brightness and contrast even with matching off; a colour job with matching off keeps
  // all six at zero.
  if (s.colorMode == 0) {
    adjust[0] = s.brightness;
    adjust[1] = s.contrast;
  } else if (!(flags & PrintFlag::kMatchNone)) {
    const int16_t all[6] = {s.brightness, s.contrast, s.redKey,
                            s.greenKey,   s.blueKey,  s.saturation};
    std::memcpy(adjust, all, sizeof adjust);
  }
  // Masking keeps a negative low value's sign bits out of the high byte: -5 and 10 pack to 0x0AFB.
  auto pack = [](int16_t low, int16_t high) {
    return static_cast<uint16_t>((low & 0xFF) | (high & 0xFF) << 8);
  };
  p.adjustBrightnessContrast = pack(adjust[0], adjust[1]);
  p.adjustRedGreen = pack(adjust[2], adjust[3]);
  p.adjustBlueSaturation = pack(adjust[4], adjust[5]);
}

}  // namespace qv
