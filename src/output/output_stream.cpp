/*
 * Collects small writes into chunks for the callback; a full buffer is drained only once more
 * bytes arrive or at a flush.
 */
#include "output/output_stream.h"

#include <algorithm>

namespace qv {

bool CallbackSink::write(const void* data, std::size_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  while (length > 0) {
    if (buffer_.size() == kChunk && !drain()) return false;
    const std::size_t n = std::min(length, kChunk - buffer_.size());
    buffer_.insert(buffer_.end(), bytes, bytes + n);
    bytes += n;
    length -= n;
  }
  return true;
}

bool CallbackSink::flush() {
  // flush_ is skipped when draining failed.
  return drain() && (!flush_ || flush_(context_));
}

bool CallbackSink::drain() {
  if (buffer_.empty()) return true;
  const bool ok = write_(context_, buffer_.data(), buffer_.size());
  // Cleared on failure too, so these bytes aren't sent twice.
  buffer_.clear();
  return ok;
}

}  // namespace qv
