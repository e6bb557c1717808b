/*
 * Reads the job bytes at a given offset into tagged values and embedded data, and turns values
 * into text for messages. Each read first checks how many bytes are left, and on failure reports
 * through the shared error with the offset of the tag concerned. A caller must have matched the
 * tag first, because the readers take the byte at the offset unchecked. Array contents and
 * embedded data are views into the job bytes, not copies, so those bytes must outlive them.
 */
#include "inspect/stream_tokens.h"

#include <algorithm>

#include "inspect/fault.h"
#include "output/vocabulary.h"

namespace qv {
namespace {

// Gives 0 for an offset at or past the end, where a plain subtraction would wrap to a huge count
// and let every length check pass.
std::size_t left(std::span<const uint8_t> job, std::size_t at) {
  return at < job.size() ? job.size() - at : 0;
}

// An array's length is itself a tagged number: one tag byte, then 1, 2 or 4 bytes. A uint16 length
// with its tag at offset 10 takes bytes 11 and 12, and next becomes 13. count and next are written
// only on success.
bool readLength(std::span<const uint8_t> job, std::size_t at, uint32_t& count, std::size_t& next,
                InspectError& error) {
  if (at >= job.size()) return fail(error, at, "input ends inside an array length");
  const uint8_t tag = job[at];
  const std::size_t width = tag == pcl::kUByte    ? 1
                            : tag == pcl::kUInt16 ? 2
                            : tag == pcl::kUInt32 ? 4
                                                  : 0;
  if (width == 0) {
    return fail(error, at,
                "array length must be a ubyte, uint16 or uint32 value, not tag " + hexByte(tag));
  }
  if (left(job, at + 1) < width) {
    return fail(error, at, "array length runs past the end of the input");
  }
  count = littleEndian(job, at + 1, width);
  next = at + 1 + width;
  return true;
}

}  // namespace

const char* typeName(uint8_t type) {
  switch (type) {
    case kTUByte:
      return "ubyte";
    case kTUInt16:
      return "uint16";
    case kTUInt32:
      return "uint32";
    case kTUByteArray:
      return "ubyte_array";
    case kTUInt16Array:
      return "uint16_array";
    case kTUInt16Xy:
      return "uint16_xy";
    case kTSInt16Xy:
      return "sint16_xy";
    default:
      return "?";
  }
}

std::string typeList(uint8_t mask) {
  std::string s;
  // Walks the single-bit types from 1 up to 64; the shift to 128 ends the loop. The test for 0
  // would stop it if the last type were ever 128, where the shift wraps to 0 in eight bits. A mask
  // of 0 gives an empty string.
  for (uint8_t bit = 1; bit != 0 && bit <= kTSInt16Xy; bit = static_cast<uint8_t>(bit << 1)) {
    if (!(mask & bit)) continue;
    if (!s.empty()) s += " or ";
    s += typeName(bit);
  }
  return s;
}

std::string hexByte(uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {'0', 'x', kDigits[b >> 4], kDigits[b & 15]};
}

std::string formatValue(const Value& v) {
  switch (v.type) {
    case kTUByte:
    case kTUInt16:
    case kTUInt32:
      return std::to_string(v.number);
    case kTUInt16Xy:
    case kTSInt16Xy: {
      std::string s = "(";
      s += std::to_string(v.x) + ',' + std::to_string(v.y) + ')';
      return s;
    }
    case kTUByteArray: {
      // One unprintable byte is enough to switch the whole array to hex. An empty array passes the
      // test and shows as a pair of quotes.
      if (std::all_of(v.bytes.begin(), v.bytes.end(), printable)) {
        return '"' + v.text() + '"';
      }
      std::string s = "[";
      // Long arrays are cut so that a message stays readable: 33 bytes show the first 32 and then
      // the dots.
      for (std::size_t i = 0; i < v.bytes.size() && i < 32; ++i) {
        if (i) s += ' ';
        s += hexByte(v.bytes[i]);
      }
      return s + (v.bytes.size() > 32 ? " ...]" : "]");
    }
    case kTUInt16Array: {
      std::string s = "[";
      // Counts elements, not bytes, as each element takes two bytes of v.bytes.
      for (uint32_t i = 0; i < v.count && i < 64; ++i) {
        if (i) s += ',';
        s += std::to_string(v.element(i));
      }
      return s + (v.count > 64 ? ",...]" : "]");
    }
    default:
      return "?";
  }
}

bool isValueTag(uint8_t b) {
  return b == pcl::kUByte || b == pcl::kUInt16 || b == pcl::kUInt32 || b == pcl::kUByteArray ||
         b == pcl::kUInt16Array || b == pcl::kUInt16Xy || b == pcl::kSInt16Xy;
}

bool readValue(std::span<const uint8_t> job, std::size_t at, Value& v, std::size_t& next,
               InspectError& error) {
  // Clears what an earlier value left, so that a reused Value carries no stale pair, count or
  // view. After a failure the type is still 0 and next is unchanged.
  v = Value{};
  v.offset = at;
  const uint8_t tag = job[at];
  // n counts the bytes after the tag, so a uint32 needs 4 here and moves next by 5.
  auto need = [&](std::size_t n, const char* name) {
    if (left(job, at + 1) < n) {
      return fail(error, at, std::string(name) + " value runs past the end of the input");
    }
    return true;
  };
  switch (tag) {
    case pcl::kUByte:
      if (!need(1, "ubyte")) return false;
      v.type = kTUByte;
      v.number = job[at + 1];
      next = at + 2;
      return true;
    case pcl::kUInt16:
      if (!need(2, "uint16")) return false;
      v.type = kTUInt16;
      v.number = littleEndian(job, at + 1, 2);
      next = at + 3;
      return true;
    case pcl::kUInt32:
      if (!need(4, "uint32")) return false;
      v.type = kTUInt32;
      v.number = littleEndian(job, at + 1, 4);
      next = at + 5;
      return true;
    case pcl::kUInt16Xy:
    case pcl::kSInt16Xy: {
      if (!need(4, tag == pcl::kUInt16Xy ? "uint16_xy" : "sint16_xy")) return false;
      const uint32_t x = littleEndian(job, at + 1, 2), y = littleEndian(job, at + 3, 2);
      if (tag == pcl::kUInt16Xy) {
        v.type = kTUInt16Xy;
        v.x = static_cast<int32_t>(x);
        v.y = static_cast<int32_t>(y);
      } else {
        v.type = kTSInt16Xy;
        // The cast to 16 bits brings the sign back: a raw 65535 becomes -1 here, but stays 65535
        // in a uint16_xy.
        v.x = static_cast<int16_t>(x);
        v.y = static_cast<int16_t>(y);
      }
      next = at + 5;
      return true;
    }
    case pcl::kUByteArray:
    case pcl::kUInt16Array: {
      std::size_t data = 0;
      // A bad length is reported at the offset of the length's own tag, one past the array's tag.
      if (!readLength(job, at + 1, v.count, data, error)) return false;
      // Computed in 64 bits: 2147483648 uint16 values are 4294967296 bytes, which would wrap to 0
      // in 32 bits and pass the check below.
      const uint64_t size = uint64_t{v.count} * (tag == pcl::kUByteArray ? 1 : 2);
      if (size > left(job, data)) {
        return fail(error, at,
                    std::string(tag == pcl::kUByteArray ? "ubyte_array" : "uint16_array") + " of " +
                        std::to_string(v.count) + " values runs past the end of the input");
      }
      v.type = tag == pcl::kUByteArray ? kTUByteArray : kTUInt16Array;
      v.bytes = job.subspan(data, static_cast<std::size_t>(size));
      next = data + static_cast<std::size_t>(size);
      return true;
    }
    default:
      return false;  // not a value tag; the caller checks first
  }
}

bool readEmbeddedData(std::span<const uint8_t> job, std::size_t at, std::span<const uint8_t>& data,
                      std::size_t& dataAt, InspectError& error) {
  // Any tag but the long form is taken as the short one, whose single length byte allows at most
  // 255 bytes.
  const std::size_t lengthBytes = job[at] == pcl::kEmbeddedData ? 4 : 1;
  if (left(job, at + 1) < lengthBytes) {
    return fail(error, at, "input ends inside an embedded data length");
  }
  const uint32_t length = littleEndian(job, at + 1, lengthBytes);
  dataAt = at + 1 + lengthBytes;
  // A length of 0 passes and gives an empty view. On failure dataAt is already set, but data is
  // left as it was.
  if (length > left(job, dataAt)) {
    return fail(error, at,
                "embedded data of " + std::to_string(length) +
                    " bytes runs past the end of the input (" + std::to_string(left(job, dataAt)) +
                    " bytes left)");
  }
  data = job.subspan(dataAt, length);
  return true;
}

}  // namespace qv
