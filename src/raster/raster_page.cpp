#include "raster/raster_page.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv {
namespace {

unsigned channelsOf(cups_cspace_t space) {
  switch (space) {
    case CUPS_CSPACE_RGB:
    case CUPS_CSPACE_SRGB:
      return 3;
    case CUPS_CSPACE_W:
    case CUPS_CSPACE_SW:
    case CUPS_CSPACE_K:
      return 1;
    default:
      return 0;
  }
}

// Pixels of a length in points at the raster's resolution.
long pointsToPixels(double points) {
  return std::lround(points * kRasterDpi / 72.0);
}

}  // namespace

const PaperSize* paperOfHeader(const cups_page_header2_t& h) {
  for (const PaperSize& p : kPaperSizes) {
    if (std::strcmp(h.cupsPageSizeName, p.ppd) == 0) return &p;
  }
  // No name, or one of another PPD: the sheet's size in points decides, the
  // exact one where the header has it.
  const bool exact = h.cupsPageSize[0] > 0 && h.cupsPageSize[1] > 0;
  const double width = exact ? h.cupsPageSize[0] : h.PageSize[0];
  const double length = exact ? h.cupsPageSize[1] : h.PageSize[1];
  for (const PaperSize& p : kPaperSizes) {
    const double w = p.sheetWidth / 2540.0 * 72, l = p.sheetLength / 2540.0 * 72;
    if (std::fabs(width - w) <= 1.5 && std::fabs(length - l) <= 1.5) return &p;
  }
  return nullptr;
}

std::string checkRasterHeader(const cups_page_header2_t& h) {
  const unsigned channels = channelsOf(h.cupsColorSpace);
  if (channels == 0) {
    return "unsupported raster colour space " + std::to_string(h.cupsColorSpace) +
           " (RGB, sRGB, W, sGray or K only)";
  }
  // The order first: banded and planar pixels have the depth of one colour.
  if (h.cupsColorOrder != CUPS_ORDER_CHUNKED)
    return "unsupported raster colour order (chunky only)";
  if (h.cupsBitsPerColor != 8) {
    return "unsupported raster depth of " + std::to_string(h.cupsBitsPerColor) +
           " bits per colour (8 only)";
  }
  if (h.cupsBitsPerPixel != 8 * channels) {
    return "raster pixels of " + std::to_string(h.cupsBitsPerPixel) + " bits where " +
           std::to_string(channels) + " colours need " + std::to_string(8 * channels);
  }
  if (h.HWResolution[0] != kRasterDpi || h.HWResolution[1] != kRasterDpi) {
    return "unsupported raster resolution " + std::to_string(h.HWResolution[0]) + "x" +
           std::to_string(h.HWResolution[1]) + " dpi (600x600 only)";
  }
  if (h.cupsWidth == 0 || h.cupsWidth > kMaxRasterWidth || h.cupsHeight == 0 ||
      h.cupsHeight > kMaxRasterHeight) {
    return "unsupported raster size " + std::to_string(h.cupsWidth) + "x" +
           std::to_string(h.cupsHeight) + " pixels";
  }
  if (h.cupsBytesPerLine != h.cupsWidth * channels) {
    return "raster line of " + std::to_string(h.cupsBytesPerLine) + " bytes where " +
           std::to_string(h.cupsWidth) + " pixels need " + std::to_string(h.cupsWidth * channels);
  }
  return "";
}

RasterPlacement::RasterPlacement(const cups_page_header2_t& h, int printWidth)
    : width_(h.cupsWidth),
      bytesPerLine_(h.cupsBytesPerLine),
      channels_(channelsOf(h.cupsColorSpace)),
      inverted_(h.cupsColorSpace == CUPS_CSPACE_K),
      printWidth_(printWidth) {
  // The raster covers its imaging box, or the whole sheet without one; the
  // printable area starts a margin in from the sheet's top left corner.
  double left = h.cupsImagingBBox[0], top = h.cupsImagingBBox[3];
  if (left == 0 && top == 0) {
    left = h.ImagingBoundingBox[0];
    top = h.ImagingBoundingBox[3];
  }
  // The box is measured from the sheet's bottom edge: the sheet's exact
  // length places it, not PageSize, which is whole points (842 for A4's
  // 841.89, a pixel and more off on many sizes).
  const double sheetLength = h.cupsPageSize[1] > 0 ? h.cupsPageSize[1]
                             : h.PageSize[1] > 0   ? h.PageSize[1]
                                                   : h.cupsHeight * 72.0 / kRasterDpi;
  const double rasterTop = top > 0 ? sheetLength - top : 0;
  offsetX_ = pointsToPixels(kMarginPoints - left);
  offsetY_ = pointsToPixels(kMarginPoints - rasterTop);
}

void RasterPlacement::convertRow(const uint8_t* raster, uint8_t* out) const {
  // Printable columns [first, last) come from the raster; the rest are white.
  const long first = std::clamp<long>(-offsetX_, 0, printWidth_);
  const long last = std::clamp<long>(long{width_} - offsetX_, first, printWidth_);
  std::memset(out, 0xFF, static_cast<std::size_t>(first) * 3);
  const uint8_t* in = raster + (first + offsetX_) * long{channels_};
  uint8_t* o = out + first * 3;
  const long n = last - first;
  if (channels_ == 3) {
    std::memcpy(o, in, static_cast<std::size_t>(n) * 3);
  } else {
    const uint8_t flip = inverted_ ? 0xFF : 0x00;
    for (long i = 0; i < n; ++i) {
      const uint8_t v = in[i] ^ flip;
      o[3 * i] = o[3 * i + 1] = o[3 * i + 2] = v;
    }
  }
  std::memset(out + last * 3, 0xFF, static_cast<std::size_t>(printWidth_ - last) * 3);
}

int collatedCopiesOfHeader(const cups_page_header2_t& h) {
  const bool collated = h.Collate == CUPS_TRUE || h.cupsInteger[kCollateInteger] == 2;
  const long copies = std::clamp<long>(h.NumCopies, 1, printerOption("Copies")->max);
  return collated ? static_cast<int>(copies) : 1;
}

std::vector<std::pair<std::string, std::string>> settingsFromHeader(const cups_page_header2_t& h) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const PrinterOption& option : kPrinterOptions) {
    std::string value;
    switch (option.field) {
      case HeaderField::kPageSize: {
        const PaperSize* paper = paperOfHeader(h);
        if (!paper) continue;  // the settings' default; the placement pads or crops
        value = paper->setting;
        break;
      }
      case HeaderField::kMediaPosition:
        value = choiceOfCode(option, static_cast<int>(h.MediaPosition)).setting;
        break;
      case HeaderField::kMediaType: {
        const OptionChoice* named = nullptr;
        for (const OptionChoice& c : option.choices) {
          if (std::strcmp(h.MediaType, c.ppd) == 0) named = &c;
        }
        value = h.cupsMediaType == 0 && named
                    ? named->setting
                    : choiceOfCode(option, static_cast<int>(h.cupsMediaType)).setting;
        break;
      }
      case HeaderField::kColorSpace:
        value = choiceOfCode(option, channelsOf(h.cupsColorSpace) == 1 ? 0 : 1).setting;
        break;
      case HeaderField::kDuplex:
        value = choiceOfCode(option, !h.Duplex ? 0 : h.Tumble ? 2 : 1).setting;
        break;
      case HeaderField::kNumCopies:
        // Uncollated copies are the job loop's; collated ones are given to it
        // again by the front end, one copy at a time.
        value = collatedCopiesOfHeader(h) > 1
                    ? "1"
                    : std::to_string(std::clamp<long>(h.NumCopies, 1, option.max));
        pairs.emplace_back("Collate", "OFF");
        break;
      case HeaderField::kInteger: {
        const int code = static_cast<int32_t>(h.cupsInteger[option.integer]);
        value = option.numeric() ? std::to_string(std::clamp(code, option.min, option.max))
                                 : choiceOfCode(option, code).setting;
        break;
      }
    }
    pairs.emplace_back(option.key, value);
  }
  return pairs;
}

}  // namespace qv
