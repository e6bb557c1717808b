#pragma once
// The operators a job may hold, and the attributes each one takes: which are
// required and of which value types.
#include <cstddef>
#include <cstdint>
#include <span>

#include "inspect/job_reader.h"
#include "inspect/stream_tokens.h"

namespace qv {

// The attribute's name, or null for an id no operator takes.
const char* attributeName(uint8_t id);

struct AttrRule {
  uint8_t id;
  uint8_t types;  // ValueType mask
  bool required;
};

struct OperatorRule {
  uint8_t op;
  const char* name;
  std::span<const AttrRule> attrs;
};

// The rule of an operator tag, or null for a tag that is no operator.
const OperatorRule* findOperator(uint8_t op);

// The value of the attribute among those gathered for an operator, or null.
const Value* findAttribute(std::span<const Attribute> attrs, uint8_t id);

// Checks the attributes gathered before the operator at `at` against its rule:
// each one taken by it and of a type it accepts, every required one there.
bool checkAttributes(const OperatorRule& rule, std::span<const Attribute> attrs, std::size_t at,
                     InspectError& error);

}  // namespace qv
