/*
 * Keeps the grammar of the job's operators as constant tables and tests gathered attributes
 * against it. findOperator turns a tag into its rule, and checkAttributes then holds the
 * attributes to that rule. Only presence and type are judged here, while ranges and ties between
 * attributes are left to the checks in page_checks.cpp. Those checks use findAttribute and
 * dereference its result for required attributes without a null test, so they depend on
 * checkAttributes having passed first.
 */
#include "inspect/operator_grammar.h"

#include <string>

#include "inspect/fault.h"
#include "output/vocabulary.h"

namespace qv {
namespace {

constexpr AttrRule kBeginSessionAttrs[] = {{pcl::kMeasure, kTUByte, true},
                                           {pcl::kUnitsPerMeasure, kTUInt16Xy, true}};
constexpr AttrRule kOpenDataSourceAttrs[] = {{pcl::kSourceType, kTUByte, true},
                                             {pcl::kDataOrg, kTUByte, true}};
// MediaSource and MediaSize each accept two types, and the type decides how the value is read
// later. Both page modes are optional here because a rule cannot say "exactly one of these";
// checkPage enforces that.
constexpr AttrRule kBeginPageAttrs[] = {
    {pcl::kVendorParam, kTUByte, false},           {pcl::kOrientation, kTUByte, true},
    {pcl::kMediaSource, kTUByte | kTUInt16, true}, {pcl::kMediaSize, kTUByte | kTUByteArray, true},
    {pcl::kMediaType, kTUByteArray, true},         {pcl::kSimplexPageMode, kTUByte, false},
    {pcl::kDuplexPageMode, kTUByte, false}};
constexpr AttrRule kSetPageOriginAttrs[] = {{pcl::kPageOrigin, kTSInt16Xy, true}};
// The two source sizes and DestinationSize depend on each other, so they are optional here and
// checkImage decides which combinations pass.
constexpr AttrRule kBeginImageAttrs[] = {
    {pcl::kColorMapping, kTUByte, true},        {pcl::kColorDepth, kTUByte, true},
    {pcl::kSourceWidth, kTUInt16, false},       {pcl::kSourceHeight, kTUInt16, false},
    {pcl::kDestinationSize, kTUInt16Xy, false}, {pcl::kVendorParam, kTUInt16Array, true},
    {pcl::kPageCopies, kTUInt16, true}};
constexpr AttrRule kReadImageAttrs[] = {{pcl::kStartLine, kTUInt16, true},
                                        {pcl::kBlockHeight, kTUInt16, true},
                                        {pcl::kCompressMode, kTUByte, true},
                                        {pcl::kVendorParam, kTUInt16, true}};
constexpr AttrRule kEndPageAttrs[] = {{pcl::kPageCopies, kTUInt16, true}};

// An empty attribute list means the operator takes none, so an attribute gathered before it makes
// checkAttributes fail.
constexpr OperatorRule kOperators[] = {
    {pcl::kBeginSession, "BeginSession", kBeginSessionAttrs},
    {pcl::kEndSession, "EndSession", {}},
    {pcl::kBeginPage, "BeginPage", kBeginPageAttrs},
    {pcl::kEndPage, "EndPage", kEndPageAttrs},
    {pcl::kOpenDataSource, "OpenDataSource", kOpenDataSourceAttrs},
    {pcl::kCloseDataSource, "CloseDataSource", {}},
    {pcl::kSetPageOrigin, "SetPageOrigin", kSetPageOriginAttrs},
    {pcl::kBeginImage, "BeginImage", kBeginImageAttrs},
    {pcl::kReadImage, "ReadImage", kReadImageAttrs},
    {pcl::kEndImage, "EndImage", {}},
};

}  // namespace

// An id added to a rule table needs a case here as well: checkAttributes appends the name of a
// missing required attribute to its message, and a null pointer must not be appended to a
// std::string.
const char* attributeName(uint8_t id) {
  switch (id) {
    case pcl::kMediaSize:
      return "MediaSize";
    case pcl::kMediaSource:
      return "MediaSource";
    case pcl::kMediaType:
      return "MediaType";
    case pcl::kOrientation:
      return "Orientation";
    case pcl::kPageOrigin:
      return "PageOrigin";
    case pcl::kPageCopies:
      return "PageCopies";
    case pcl::kSimplexPageMode:
      return "SimplexPageMode";
    case pcl::kDuplexPageMode:
      return "DuplexPageMode";
    case pcl::kColorDepth:
      return "ColorDepth";
    case pcl::kBlockHeight:
      return "BlockHeight";
    case pcl::kColorMapping:
      return "ColorMapping";
    case pcl::kCompressMode:
      return "CompressMode";
    case pcl::kDestinationSize:
      return "DestinationSize";
    case pcl::kSourceHeight:
      return "SourceHeight";
    case pcl::kSourceWidth:
      return "SourceWidth";
    case pcl::kStartLine:
      return "StartLine";
    case pcl::kVendorParam:
      return "VendorParam";
    case pcl::kDataOrg:
      return "DataOrg";
    case pcl::kMeasure:
      return "Measure";
    case pcl::kSourceType:
      return "SourceType";
    case pcl::kUnitsPerMeasure:
      return "UnitsPerMeasure";
    default:
      return nullptr;
  }
}

const OperatorRule* findOperator(uint8_t op) {
  for (const OperatorRule& r : kOperators) {
    if (r.op == op) return &r;
  }
  return nullptr;
}

// Returns the first match in stream order. The pointer leads into the caller's span and lasts no
// longer than the attributes behind it.
const Value* findAttribute(std::span<const Attribute> attrs, uint8_t id) {
  for (const Attribute& a : attrs) {
    if (a.id == id) return &a.value;
  }
  return nullptr;
}

bool checkAttributes(const OperatorRule& rule, std::span<const Attribute> attrs, std::size_t at,
                     InspectError& error) {
  // What is present is judged before what is absent, so a stray or mistyped attribute is reported
  // ahead of a missing one.
  for (const Attribute& a : attrs) {
    const AttrRule* r = nullptr;
    for (const AttrRule& x : rule.attrs) {
      if (x.id == a.id) r = &x;
    }
    if (!r) {
      return fail(
          error, a.value.offset,
          std::string("attribute ") + attributeName(a.id) + " is not taken by " + rule.name);
    }
    // The rule's types are a bit mask: kTUByte | kTUInt16 lets either type through, since one
    // shared bit is enough.
    if (!(r->types & a.value.type)) {
      return fail(error, a.value.offset,
                  std::string("attribute ") + attributeName(a.id) + " of " + rule.name +
                      " must be " + typeList(r->types) + ", not " + typeName(a.value.type));
    }
  }
  for (const AttrRule& r : rule.attrs) {
    if (r.required && !findAttribute(attrs, r.id)) {
      // A missing attribute has no offset of its own, so the error points at the operator.
      return fail(error, at,
                  std::string(rule.name) + " lacks the attribute " + attributeName(r.id));
    }
  }
  return true;
}

}  // namespace qv
