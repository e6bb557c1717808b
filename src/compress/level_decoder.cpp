/*
 * Both decoders push level codes through one LevelSink over the caller's row, return its first
 * error, and otherwise succeed only if the row ends exactly full.
 */
#include "compress/level_decoder.h"

#include "compress/level_sink.h"
#include "compress/repeat_unpack.h"

namespace qv {

DecodeResult decodeLevels(std::span<const uint8_t> codes, std::span<uint8_t> row) {
  detail::LevelSink sink(row);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (DecodeResult r = sink.feed(codes[i], i); !r.ok) return r;
  }
  if (!sink.complete()) return decodeError(codes.size(), detail::kLevelShort);
  return {};
}

DecodeResult decodeLevelRow(std::span<const uint8_t> coded, std::span<uint8_t> row) {
  detail::LevelSink sink(row);
  const DecodeResult r = detail::unpackRepeatCodes(
      coded, [&](uint8_t code, std::size_t at) { return sink.feed(code, at); });
  if (!r.ok) return r;
  // A shortfall shows only once all input is used, so its offset is coded.size().
  if (!sink.complete()) return decodeError(coded.size(), detail::kLevelShort);
  return {};
}

}  // namespace qv
