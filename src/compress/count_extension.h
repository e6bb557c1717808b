#pragma once
// Reading the count form back, for the decoders.
#include <cstddef>
#include <cstdint>
#include <span>

namespace qv {

// Reads a count written by countExtension starting at coded[pos]. On success
// stores it in count, moves pos past it and returns true; returns false when
// the input ends inside it. Once the count passes limit the value is not
// summed further (count is then some value above limit),
// so that a long chain of FF bytes cannot overflow.
bool readCountExtension(std::span<const uint8_t> coded, std::size_t& pos, uint64_t limit,
                        uint64_t& count);

}  // namespace qv
