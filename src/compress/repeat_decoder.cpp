/*
 * Rebuilds level codes into the caller's buffer through a callback that the shared decoding loop
 * calls for each code; codeCount reports the codes stored even when decoding fails.
 */
#include "compress/repeat_decoder.h"

#include "compress/repeat_unpack.h"

namespace qv {

DecodeResult unpackRepeats(std::span<const uint8_t> packed, std::span<uint8_t> codes,
                           std::size_t& codeCount) {
  std::size_t count = 0;
  const DecodeResult r =
      detail::unpackRepeatCodes(packed, [&](uint8_t code, std::size_t at) -> DecodeResult {
        if (count == codes.size()) return decodeError(at, "level codes do not fit");
        codes[count++] = code;
        return {};
      });
  codeCount = count;
  return r;
}

}  // namespace qv
