/*
 * Builds the text of two kinds of disassembly line, an operator with its attributes and an image
 * block, from values the reader has parsed.
 */
#include "inspect/dump_lines.h"

namespace qv {

std::string operatorLine(const OperatorRule& rule, std::span<const Attribute> attrs) {
  std::string line = rule.name;
  for (const Attribute& a : attrs) {
    line += ' ';
    line += attributeName(a.id);
    line += '=';
    line += formatValue(a.value);
  }
  return line;
}

// The row range is inclusive: start 300 with rowCount 1 prints 300-300. A rowCount of 0 must not
// get here; readImageBlock refuses it.
std::string blockLine(std::size_t bytes, int plane, uint32_t start, const BlockLayout& layout) {
  const BlockHeader& h = layout.header;
  return "data " + std::to_string(bytes) + " bytes: block of plane " + planeLetter(plane) +
         ", scheme " + std::to_string(h.codingScheme) + " period " +
         std::to_string(h.codingPeriod) + " unitBits " + std::to_string(h.codingUnitBits) + ", E " +
         std::to_string(h.planeRowBytes) + ", rows " + std::to_string(start) + "-" +
         std::to_string(start + h.rowCount - 1) + ", checksum " + hexByte(layout.checksum);
}

}  // namespace qv
