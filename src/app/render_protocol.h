#pragma once
// How the renderer, qvpdl-render, hands rendered pages to the printer
// application without copying them through a pipe.
//
// The application makes a shared memory file of `slots` bands of `slotRows`
// rows of up to `slotRowBytes` bytes, and a socket pair; the renderer gets
// them as descriptors 3 (the socket) and 4 (the memory). Ghostscript renders
// every page band by band straight into a free slot. For each page the
// renderer sends kPage, then one kBand per band, in order from the top (or
// kLeftOut alone for a page Ghostscript left out); the
// application reads the band's rows where they lie and sends the slot's
// number back once it is done with them, which frees the slot. The end of
// the socket is the end of the document.
//
// Every message is one packet of the socket (SOCK_SEQPACKET). The renderer
// is not trusted: the application checks every message against the slots it
// made before it reads a byte of them.
#include <cstddef>
#include <cstdint>

namespace qv::render {

inline constexpr int kSocketFd = 3;
inline constexpr int kMemoryFd = 4;

// kLeftOut takes the place of a page Ghostscript could not draw at all and
// left out, so that the pages after it keep their turns. A renderer started
// ahead of its document (--spare) gets the document's path as the first
// packet the application sends, and answers kTaken before it starts on it.
enum class Kind : uint32_t { kPage = 1, kBand = 2, kLeftOut = 3, kTaken = 4 };

struct Message {
  Kind kind;
  uint32_t a;  // kPage: width in pixels;  kBand: slot
  uint32_t b;  // kPage: height in rows;   kBand: rows
  uint32_t c;  // kPage: bytes a row takes in a slot (at least width x channels)
  uint32_t d;  // kPage: channels, 1 (grey) or 3 (RGB)
};

// The slot the application has done with: the renderer may fill it again.
struct Freed {
  uint32_t slot;
};

// A row's bytes in a slot: the row's pixels, rounded up so that Ghostscript's
// own alignment of rows always fits.
inline std::size_t slotRowBytes(std::size_t width, std::size_t channels) {
  return (width * channels + 63) / 64 * 64;
}

}  // namespace qv::render
