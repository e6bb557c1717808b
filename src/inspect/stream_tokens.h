#pragma once
// The binary stream's tokens: tagged values (numbers, pairs, arrays) and the
// embedded data after ReadImage, read from the job bytes with their offsets.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "inspect/byte_order.h"
#include "inspect/job_reader.h"

namespace qv {

// Value types, as a mask so that an attribute can accept several.
enum ValueType : uint8_t {
  kTUByte = 1,
  kTUInt16 = 2,
  kTUInt32 = 4,
  kTUByteArray = 8,
  kTUInt16Array = 16,
  kTUInt16Xy = 32,
  kTSInt16Xy = 64,
};

const char* typeName(uint8_t type);
// "ubyte or uint16" for a mask of several types.
std::string typeList(uint8_t mask);

// "0x1B"
std::string hexByte(uint8_t b);

inline bool printable(uint8_t c) {
  return c >= 0x20 && c < 0x7F;
}

struct Value {
  uint8_t type = 0;
  std::size_t offset = 0;          // of the value's tag
  uint32_t number = 0;             // ubyte, uint16, uint32
  int32_t x = 0, y = 0;            // pairs
  uint32_t count = 0;              // array elements
  std::span<const uint8_t> bytes;  // array contents (uint16 values low byte first)

  uint16_t element(uint32_t i) const {
    return static_cast<uint16_t>(littleEndian(bytes, std::size_t{2} * i, 2));
  }
  std::string text() const { return std::string(bytes.begin(), bytes.end()); }
};

struct Attribute {
  uint8_t id = 0;
  Value value;
};

// The value as the dump and the messages show it: 7, (600,600), "A4", [1,2,3].
std::string formatValue(const Value& v);

bool isValueTag(uint8_t b);

// Reads the value whose tag (one isValueTag accepts) is at `at`; next is the
// offset after it.
bool readValue(std::span<const uint8_t> job, std::size_t at, Value& v, std::size_t& next,
               InspectError& error);

// Reads the embedded data whose tag (long or short form) is at `at`: data is
// its contents, which start at dataAt.
bool readEmbeddedData(std::span<const uint8_t> job, std::size_t at, std::span<const uint8_t>& data,
                      std::size_t& dataAt, InspectError& error);

}  // namespace qv
