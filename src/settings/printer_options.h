#pragma once
// Every printer option a user can set, bound in one table to its settings key,
// its PPD option, the field of the CUPS page header that carries it and its IPP
// attribute, so that the PPDs, the CUPS filter and the printer application
// cannot drift apart. The front ends turn a job's options into (key, value)
// pairs for buildSettings through this table and nothing else.
//
// Standard options keep their standard names: PageSize, InputSlot, MediaType,
// ColorModel, cupsPrintQuality and Duplex in the PPDs; media, media-source,
// media-type, print-color-mode, print-quality and sides in IPP. The printer's
// own settings are PPD options named after their settings keys and IPP vendor
// attributes; their choices travel in cupsInteger[integer] as code, where a
// code of 0 (an option the raster does not carry) stands for the default.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "settings/media_tables.h"

namespace qv {

// Where a CUPS page header carries an option.
enum class HeaderField : uint8_t {
  kPageSize,       // cupsPageSizeName; failing that, PageSize in points
  kMediaPosition,  // MediaPosition: the tray's position
  kMediaType,      // cupsMediaType: the media type's code
  kColorSpace,     // cupsColorSpace: grey or colour
  kDuplex,         // Duplex and Tumble
  kNumCopies,      // NumCopies
  kInteger,        // cupsInteger[integer]: the choice's code, or a number
};

struct OptionChoice {
  const char* setting;  // the settings value
  const char* ppd;      // PPD choice name
  const char* text;     // what a user reads
  const char* ipp;      // IPP keyword
  int code;             // what the page header carries for it
};

struct PrinterOption {
  const char* key;   // settings key
  const char* ppd;   // PPD option keyword
  const char* text;  // what a user reads
  const char* ipp;   // IPP attribute
  HeaderField field;
  int integer;                            // the cupsInteger index, for HeaderField::kInteger
  std::span<const OptionChoice> choices;  // empty for a number
  int defaultChoice;                      // index into choices
  // A number: its range and step, for the PPD's choices and IPP's range.
  int min = 0;
  int max = 0;
  int step = 0;
  int defaultValue = 0;

  bool numeric() const { return choices.empty(); }
  const OptionChoice& defaultOption() const { return choices[defaultChoice]; }
};

namespace detail {

template <std::size_t N>
constexpr std::array<OptionChoice, N> trayChoices(const Tray (&trays)[N]) {
  std::array<OptionChoice, N> c{};
  for (std::size_t i = 0; i < N; ++i) {
    c[i] = {trays[i].setting, trays[i].ppd, trays[i].text, trays[i].ipp, trays[i].position};
  }
  return c;
}
template <std::size_t N>
constexpr std::array<OptionChoice, N> paperChoices(const PaperSize (&papers)[N]) {
  std::array<OptionChoice, N> c{};
  for (std::size_t i = 0; i < N; ++i) {
    c[i] = {papers[i].setting, papers[i].ppd, papers[i].text, papers[i].pwg, static_cast<int>(i)};
  }
  return c;
}
template <std::size_t N>
constexpr std::array<OptionChoice, N> mediaChoices(const MediaKind (&kinds)[N]) {
  std::array<OptionChoice, N> c{};
  for (std::size_t i = 0; i < N; ++i) {
    c[i] = {kinds[i].setting, kinds[i].ppd, kinds[i].text, kinds[i].ipp, kinds[i].inner};
  }
  return c;
}

inline constexpr auto kPaperChoices = paperChoices(kPaperSizes);
inline constexpr auto kTrayChoices = trayChoices(kTrays);
inline constexpr auto kMediaChoices = mediaChoices(kMediaKinds);

// Colour jobs print with the printer's colour adaptation (Auto), as the
// settings' default does.
inline constexpr OptionChoice kColorChoices[] = {
    {"Auto", "RGB", "Colour", "color", 1},
    {"Mono", "Gray", "Grayscale", "monochrome", 0},
};
inline constexpr OptionChoice kQualityChoices[] = {
    {"Normal", "Normal", "Normal", "normal", 1},
    {"Fine", "High", "High (fine)", "high", 2},
};
inline constexpr OptionChoice kDuplexChoices[] = {
    {"None", "None", "Off", "one-sided", 0},
    {"DuplexNoTumble", "DuplexNoTumble", "Long edge", "two-sided-long-edge", 1},
    {"DuplexTumble", "DuplexTumble", "Short edge", "two-sided-short-edge", 2},
};
inline constexpr OptionChoice kOnOffChoices[] = {
    {"OFF", "OFF", "Off", "off", 1},
    {"ON", "ON", "On", "on", 2},
};
inline constexpr OptionChoice kMatchingChoices[] = {
    {"Normal", "Normal", "Normal", "normal", 1},
    {"Vivid", "Vivid", "Vivid", "vivid", 2},
    {"None", "None", "None", "none", 3},
};
inline constexpr OptionChoice kImproveChoices[] = {
    {"OFF", "OFF", "Off", "off", 1},
    {"QVLessPaperCurl", "QVLessPaperCurl", "Less paper curl", "less-paper-curl", 2},
    {"QVFixIntensity", "QVFixIntensity", "Fix intensity", "fix-intensity", 3},
};

}  // namespace detail

inline constexpr PrinterOption kPrinterOptions[] = {
    {"PageSize", "PageSize", "Page size", "media", HeaderField::kPageSize, 0, detail::kPaperChoices,
     0},
    {"InputSlot", "InputSlot", "Paper source", "media-source", HeaderField::kMediaPosition, 0,
     detail::kTrayChoices, 0},
    {"MediaType", "MediaType", "Media type", "media-type", HeaderField::kMediaType, 0,
     detail::kMediaChoices, 0},
    {"QVMonoColor", "ColorModel", "Colour mode", "print-color-mode", HeaderField::kColorSpace, 0,
     detail::kColorChoices, 0},
    {"QVResolution", "cupsPrintQuality", "Print quality", "print-quality", HeaderField::kInteger, 0,
     detail::kQualityChoices, 0},
    {"Duplex", "Duplex", "Two-sided", "sides", HeaderField::kDuplex, 0, detail::kDuplexChoices, 0},
    {"Copies", "", "Copies", "copies", HeaderField::kNumCopies, 0, {}, 0, 1, 999, 1, 1},
    {"TonerSaveMode", "TonerSaveMode", "Toner save", "toner-save", HeaderField::kInteger, 1,
     detail::kOnOffChoices, 0},
    {"QVColorMatching", "QVColorMatching", "Colour matching", "color-matching",
     HeaderField::kInteger, 2, detail::kMatchingChoices, 0},
    {"QVGray", "QVGray", "Improve grey", "improve-gray", HeaderField::kInteger, 3,
     detail::kOnOffChoices, 0},
    {"QVEnhanceBlkPrt", "QVEnhanceBlkPrt", "Enhance black", "enhance-black", HeaderField::kInteger,
     4, detail::kOnOffChoices, 0},
    {"QVImproveOutput", "QVImproveOutput", "Improve output", "improve-output",
     HeaderField::kInteger, 5, detail::kImproveChoices, 0},
    {"QVSkipBlank", "QVSkipBlank", "Skip blank pages", "skip-blank-pages", HeaderField::kInteger, 6,
     detail::kOnOffChoices, 0},
    {"QVReverse", "QVReverse", "Turn pages", "turn-pages", HeaderField::kInteger, 7,
     detail::kOnOffChoices, 0},
    {"Brightness",
     "Brightness",
     "Brightness",
     "brightness",
     HeaderField::kInteger,
     8,
     {},
     0,
     -20,
     20,
     5,
     0},
    {"Contrast",
     "Contrast",
     "Contrast",
     "contrast",
     HeaderField::kInteger,
     9,
     {},
     0,
     -20,
     20,
     5,
     0},
    {"RedKey", "RedKey", "Red", "red-key", HeaderField::kInteger, 10, {}, 0, -20, 20, 5, 0},
    {"GreenKey", "GreenKey", "Green", "green-key", HeaderField::kInteger, 11, {}, 0, -20, 20, 5, 0},
    {"BlueKey", "BlueKey", "Blue", "blue-key", HeaderField::kInteger, 12, {}, 0, -20, 20, 5, 0},
    {"Saturation",
     "Saturation",
     "Saturation",
     "saturation",
     HeaderField::kInteger,
     13,
     {},
     0,
     -20,
     20,
     5,
     0},
};

// The row of a settings key; nullptr for a key no front end sets.
constexpr const PrinterOption* printerOption(std::string_view key) {
  for (const PrinterOption& o : kPrinterOptions) {
    if (key == o.key) return &o;
  }
  return nullptr;
}

// The choice a header code stands for: the default for 0 or a code the option
// does not have.
constexpr const OptionChoice& choiceOfCode(const PrinterOption& option, int code) {
  for (const OptionChoice& c : option.choices) {
    if (c.code == code) return c;
  }
  return option.defaultOption();
}

// nullptr for an IPP keyword the option does not have.
constexpr const OptionChoice* choiceOfIpp(const PrinterOption& option, std::string_view ipp) {
  for (const OptionChoice& c : option.choices) {
    if (ipp == c.ipp) return &c;
  }
  return nullptr;
}

// The printer models: each is a settings section, a PPD and a printer
// application driver.
struct PrinterModel {
  const char* name;  // settings section and driver name
  const char* makeAndModel;
  const char* pcFileName;  // the PPD's 8.3 name; never renamed once published
  bool color;
  bool duplex;
};

inline constexpr const char* kManufacturer = "Quorvel";

inline constexpr PrinterModel kPrinterModels[] = {
    {"qvc510", "Quorvel QV-C510", "QVC510.PPD", true, true},
    {"qvc520", "Quorvel QV-C520", "QVC520.PPD", true, true},
    {"qvl410", "Quorvel QV-L410", "QVL410.PPD", true, false},
    {"qvl420", "Quorvel QV-L420", "QVL420.PPD", true, true},
    {"qvl430", "Quorvel QV-L430", "QVL430.PPD", true, true},
    {"qvm610", "Quorvel QV-M610", "QVM610.PPD", true, true},
    {"qvm620", "Quorvel QV-M620", "QVM620.PPD", true, true},
    {"qvm630", "Quorvel QV-M630", "QVM630.PPD", true, true},
    {"qvm640", "Quorvel QV-M640", "QVM640.PPD", true, true},
};

constexpr const PrinterModel* printerModel(std::string_view name) {
  for (const PrinterModel& m : kPrinterModels) {
    if (name == m.name) return &m;
  }
  return nullptr;
}

}  // namespace qv
