#pragma once
// The disassembly: one line per element of the job, handed to onDump with the
// element's offset.
#include <cstddef>
#include <span>
#include <string>

#include "inspect/image_block.h"
#include "inspect/job_reader.h"
#include "inspect/operator_grammar.h"

namespace qv {

inline void dumpLine(const InspectOptions& options, std::size_t offset, const std::string& line) {
  if (options.onDump) options.onDump(offset, line);
}

// "ReadImage StartLine=2 BlockHeight=1 ..."
std::string operatorLine(const OperatorRule& rule, std::span<const Attribute> attrs);

// "data 29 bytes: block of plane K, scheme 4 period 2 unitBits 12, E 156, rows 300-300, checksum
// 0x4B" for a block of the plane starting at page row start.
std::string blockLine(std::size_t bytes, int plane, uint32_t start, const BlockLayout& layout);

}  // namespace qv
