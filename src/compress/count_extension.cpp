#include "compress/count_extension.h"

#include "compress/row_coder.h"

namespace qv {

uint32_t countExtension(uint8_t* out, uint32_t count) {
  uint8_t* o = out;
  while (count >= 255) {
    *o++ = 0xFF;
    count -= 255;
  }
  *o++ = static_cast<uint8_t>(count);
  return static_cast<uint32_t>(o - out);
}

bool readCountExtension(std::span<const uint8_t> coded, std::size_t& pos, uint64_t limit,
                        uint64_t& count) {
  uint64_t c = 0;
  std::size_t p = pos;
  while (true) {
    if (p >= coded.size()) return false;
    const uint8_t b = coded[p++];
    c += b;
    if (b != 0xFF) break;
    if (c > limit) {
      // Still has to find the end of the form to tell truncation from size.
      while (p < coded.size() && coded[p] == 0xFF) ++p;
      if (p >= coded.size()) return false;
      ++p;
      break;
    }
  }
  pos = p;
  count = c;
  return true;
}

}  // namespace qv
