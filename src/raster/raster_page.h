#pragma once
// Raster pages (CUPS raster, PWG raster, a printer application's raster lines)
// as the job takes them: a page header is checked before any of its pixels is
// used, the raster is placed at the printable area's origin, and its rows are
// cropped or padded with white to the printable size and expanded to the RGB
// pixels the job loop reads. The CUPS filter and the printer application share
// all of it.
#include <cups/raster.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/printer_options.h"
#include "settings/settings_table.h"

namespace qv {

// The widest and tallest raster taken: the widest plane row the printer takes,
// and the 16-bit row numbers of its image.
inline constexpr unsigned kMaxRasterWidth = 23040;
inline constexpr unsigned kMaxRasterHeight = 65535;
inline constexpr unsigned kRasterDpi = 600;

// "" when the printer can take pages of this header, else why not, in one line
// for an "ERROR:" message.
std::string checkRasterHeader(const cups_page_header2_t& header);

// The family's paper size of a page: by its PPD name, failing that by its
// sheet size in points; nullptr for a sheet the family does not have.
const PaperSize* paperOfHeader(const cups_page_header2_t& header);

// Where the raster lies on the printable area and how its pixels are read.
class RasterPlacement {
 public:
  // For a header checkRasterHeader accepted, and the job's printable width.
  RasterPlacement(const cups_page_header2_t& header, int printWidth);

  // Printable row of raster row y; outside [0, printHeight) for rows cropped.
  long printableRow(unsigned rasterRow) const { return long{rasterRow} - offsetY_; }
  // White printable rows above the raster's first row.
  long leadingWhiteRows() const { return offsetY_ < 0 ? -offsetY_ : 0; }
  // Writes printable row bytes (printWidth RGB pixels) from one raster row.
  void convertRow(const uint8_t* rasterRow, uint8_t* printableRow) const;

  unsigned rasterBytesPerLine() const { return bytesPerLine_; }
  bool gray() const { return channels_ == 1; }
  // A raster row is already the printable row (RGB, the same origin and
  // width): a source may read it straight into the page buffer.
  bool rowIsPrintable() const {
    return channels_ == 3 && offsetX_ == 0 && width_ == static_cast<unsigned>(printWidth_);
  }
  // Where a raster row holds the whole printable row (RGB, every printable
  // column in it): the printable row's first byte in it; else -1.
  long printableBytesAt() const {
    const bool inside = channels_ == 3 && offsetX_ >= 0 && long{width_} - offsetX_ >= printWidth_;
    return inside ? offsetX_ * 3 : -1;
  }

 private:
  unsigned width_;
  unsigned bytesPerLine_;
  unsigned channels_;
  bool inverted_;  // K: 0 is white
  long offsetX_;   // raster column of printable column 0
  long offsetY_;   // raster row of printable row 0
  int printWidth_;
};

// The header's collated copies, which the front end makes by giving the
// document again: NumCopies when the header says they are collated (its
// Collate field, or the PPDs' Collate choice True in cupsInteger[14], which
// is what Ghostscript passes on), else 1.
inline constexpr int kCollateInteger = 14;
int collatedCopiesOfHeader(const cups_page_header2_t& header);

// The (key, value) pairs of the settings that a CUPS page header carries, by
// the printer-option table: page size, quality, colour, sides, media, tray,
// copies and the printer's own options. A page size the family does not have
// leaves the setting at its default.
std::vector<std::pair<std::string, std::string>> settingsFromHeader(
    const cups_page_header2_t& header);

}  // namespace qv
