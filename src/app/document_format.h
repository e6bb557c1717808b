#pragma once
// The document formats the printer application prints, told from a
// document's first bytes when a client leaves the format to the printer.
// Nothing here knows the printing framework.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qv {

inline constexpr std::string_view kPdf = "application/pdf";
inline constexpr std::string_view kPostScript = "application/postscript";
inline constexpr std::string_view kPwgRaster = "image/pwg-raster";
inline constexpr std::string_view kAppleRaster = "image/urf";
inline constexpr std::string_view kPng = "image/png";
inline constexpr std::string_view kJpeg = "image/jpeg";
inline constexpr std::string_view kAutoFormat = "application/octet-stream";

// Raster documents are spooled like every other document, under these
// names: the framework would stream the standard ones into the printer as
// they arrive, which a truncated raster leaves hanging and a second such job
// finds busy.
inline constexpr std::string_view kSpooledPwgRaster = "image/x-qvpdl-spooled-pwg-raster";
inline constexpr std::string_view kSpooledAppleRaster = "image/x-qvpdl-spooled-urf";

// The formats clients may name (application/octet-stream: "find out").
std::span<const std::string_view> supportedFormats();
bool isSupportedFormat(std::string_view format);

// The format of a document that begins with these bytes; "" for none of the
// supported ones.
std::string_view sniffFormat(std::span<const uint8_t> head);

// The name a document of the format is spooled under, and back.
std::string_view spooledFormat(std::string_view format);
std::string_view publicFormat(std::string_view format);

}  // namespace qv
