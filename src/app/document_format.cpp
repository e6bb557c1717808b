/*
 * Tells a document's format from its first bytes and maps the names clients use to the names
 * documents are spooled under, and back. The functions share no mutable state. A name that needs
 * no mapping comes back as the caller's own view, so its characters must outlive the result.
 */
#include "app/document_format.h"

#include <algorithm>
#include <cstring>

namespace qv {
namespace {

constexpr std::string_view kFormats[] = {kPdf, kPostScript, kPwgRaster, kAppleRaster,
                                         kPng, kJpeg,       kAutoFormat};

// A head shorter than the magic is no match, so memcmp stays within the bytes given.
bool startsWith(std::span<const uint8_t> head, std::string_view magic) {
  return head.size() >= magic.size() && std::memcmp(head.data(), magic.data(), magic.size()) == 0;
}

}  // namespace

std::span<const std::string_view> supportedFormats() {
  return kFormats;
}

bool isSupportedFormat(std::string_view format) {
  return std::find(std::begin(kFormats), std::end(kFormats), format) != std::end(kFormats);
}

std::string_view sniffFormat(std::span<const uint8_t> head) {
  if (startsWith(head, "%PDF")) return kPdf;
  // PostScript, also after the end-of-job character some drivers put first.
  if (startsWith(head, "%!") || startsWith(head, "\x04%!")) return kPostScript;
  if (startsWith(head, "\x89PNG\r\n\x1a\n")) return kPng;
  if (head.size() >= 4 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF &&
      head[3] >= 0xC0) {
    return kJpeg;
  }
  if (startsWith(head, "RaS2PwgR")) return kPwgRaster;
  // The explicit length keeps the NUL in the magic; without it the view would end after seven
  // characters.
  if (startsWith(head, std::string_view("UNIRAST\0", 8))) return kAppleRaster;
  return "";
}

std::string_view spooledFormat(std::string_view format) {
  if (format == kPwgRaster) return kSpooledPwgRaster;
  if (format == kAppleRaster) return kSpooledAppleRaster;
  return format;
}

std::string_view publicFormat(std::string_view format) {
  if (format == kSpooledPwgRaster) return kPwgRaster;
  if (format == kSpooledAppleRaster) return kAppleRaster;
  return format;
}

}  // namespace qv
