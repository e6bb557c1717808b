/*
 * Judges the values of attributes whose presence and types checkAttributes has already settled,
 * and copies them into the job's figures. Required attributes are therefore dereferenced without a
 * null test, while optional ones are tested first. Each check runs its tests before its first
 * write to the output, so a failure leaves that output as it was. The page is built in steps:
 * checkPage fills in the sheet, checkImage adds the image and plane geometry to the same page, and
 * checkBlockRequest relies on the source width stored there.
 */
#include "inspect/page_checks.h"

#include <algorithm>
#include <string>

#include "inspect/fault.h"
#include "inspect/operator_grammar.h"
#include "output/image_format.h"
#include "output/vocabulary.h"
#include "settings/media_tables.h"

namespace qv {
namespace {

const char* mediaSizeName(uint8_t value) {
  for (const PaperSize& p : kPaperSizes) {
    if (p.mediaSize == value) return p.name;
  }
  return nullptr;
}

// A tray matches only when both the number and its width in the stream agree, so the same number
// sent as a byte and as a 16-bit value can mean different trays. Without a match the type still
// shows in the text: 9 becomes "source 9" as a byte and "tray 9" as a 16-bit value.
std::string mediaSourceName(const Value& v) {
  for (const Tray& t : kTrays) {
    if (t.streamValue == v.number && t.wide == (v.type == kTUInt16)) return t.readName;
  }
  return (v.type == kTUByte ? "source " : "tray ") + std::to_string(v.number);
}

}  // namespace

bool checkSession(Attributes attrs, JobInfo& info, InspectError& error) {
  const Value* measure = findAttribute(attrs, pcl::kMeasure);
  if (measure->number > 2) {
    return fail(error, measure->offset,
                "Measure " + std::to_string(measure->number) + " is not a unit");
  }
  const Value* units = findAttribute(attrs, pcl::kUnitsPerMeasure);
  if (units->x == 0 || units->y == 0) {
    return fail(error, units->offset, "UnitsPerMeasure " + formatValue(*units) + " has a zero");
  }
  // The casts lose nothing: measure is at most 2 by now, and the grammar takes the units only as a
  // 16-bit pair.
  info.measure = static_cast<uint8_t>(measure->number);
  info.unitsX = static_cast<uint16_t>(units->x);
  info.unitsY = static_cast<uint16_t>(units->y);
  return true;
}

bool checkDataSource(Attributes attrs, JobInfo& info, InspectError& error) {
  const Value* type = findAttribute(attrs, pcl::kSourceType);
  if (type->number != 0) {
    return fail(error, type->offset,
                "SourceType " + std::to_string(type->number) + " is not 0 (eDefaultDataSource)");
  }
  const Value* org = findAttribute(attrs, pcl::kDataOrg);
  if (org->number != 1) {
    return fail(error, org->offset,
                "DataOrg " + std::to_string(org->number) + " is not 1 (eBinaryLowByteFirst)");
  }
  info.sourceType = static_cast<uint8_t>(type->number);
  info.dataOrg = static_cast<uint8_t>(org->number);
  return true;
}

bool checkPage(Attributes attrs, std::size_t at, PageInfo& p, InspectError& error) {
  const Value* simplex = findAttribute(attrs, pcl::kSimplexPageMode);
  const Value* duplex = findAttribute(attrs, pcl::kDuplexPageMode);
  // Exactly one of the two modes must be present. Neither is an error at the operator, as there is
  // no value to point to; both is an error at the duplex value.
  if (!simplex && !duplex) {
    return fail(error, at, "BeginPage has neither SimplexPageMode nor DuplexPageMode");
  }
  if (simplex && duplex) {
    return fail(error, duplex->offset, "BeginPage has both SimplexPageMode and DuplexPageMode");
  }
  if (simplex && simplex->number != 0) {
    return fail(
        error, simplex->offset,
        "SimplexPageMode " + std::to_string(simplex->number) + " is not 0 (eSimplexFrontSide)");
  }
  if (duplex && duplex->number != 0 && duplex->number != 0x81) {
    return fail(error, duplex->offset,
                "DuplexPageMode " + std::to_string(duplex->number) + " is neither 0 nor 0x81");
  }
  const Value* orientation = findAttribute(attrs, pcl::kOrientation);
  if (orientation->number > 3) {
    return fail(error, orientation->offset,
                "Orientation " + std::to_string(orientation->number) + " is above 3");
  }
  // The flag may be left out, but when present it has one accepted value. The message prints the
  // number in decimal, so 0x11 is reported as 17.
  const Value* flag = findAttribute(attrs, pcl::kVendorParam);
  if (flag && flag->number != 0x10) {
    return fail(
        error, flag->offset,
        "BeginPage's VendorParam " + std::to_string(flag->number) + " is not 0x10 (turned page)");
  }
  const Value* size = findAttribute(attrs, pcl::kMediaSize);
  const Value* type = findAttribute(attrs, pcl::kMediaType);
  // MediaSize may be a byte code instead of a name, and the type test skips it then. The empty
  // test is needed because std::all_of is true for an empty range.
  for (const Value* name : {size, type}) {
    if (name->type == kTUByteArray &&
        (name->bytes.empty() || !std::all_of(name->bytes.begin(), name->bytes.end(), printable))) {
      return fail(error, name->offset, "media name is empty or not printable");
    }
  }
  // All tests have passed, so the page may be changed from here on.
  p.offset = at;
  p.hasVendorFlag = flag != nullptr;
  p.vendorFlag = flag ? static_cast<uint8_t>(flag->number) : 0;
  p.orientation = static_cast<uint8_t>(orientation->number);
  const Value* source = findAttribute(attrs, pcl::kMediaSource);
  p.mediaSource = source->number;
  p.mediaSourceName = mediaSourceName(*source);
  if (size->type == kTUByteArray) {
    p.mediaSizeIsName = true;
    p.mediaSizeName = size->text();
  } else {
    // A code that is not in kPaperSizes does not fail the job; it is shown as "size" and its
    // number.
    p.mediaSize = static_cast<uint8_t>(size->number);
    const char* name = mediaSizeName(p.mediaSize);
    p.mediaSizeName = name ? name : "size " + std::to_string(p.mediaSize);
  }
  p.mediaType = type->text();
  // The presence of the attribute makes the page duplex, not its value: DuplexPageMode 0 still
  // sets this to true.
  p.duplex = duplex != nullptr;
  p.duplexPageMode = duplex ? static_cast<uint8_t>(duplex->number) : 0;
  p.simplexPageMode = simplex ? static_cast<uint8_t>(simplex->number) : 0;
  for (int i = 0; i < kPlaneCount; ++i) p.planes[i].number = i;
  return true;
}

// The tests build on each other: the depth gives the pixels per byte, which the width is measured
// against, and depth and colour flag together choose the expected plane table. The memory limit
// comes last, once the sizes are known to be sound.
bool checkImage(Attributes attrs, std::size_t at, uint64_t maxPageBytes, PageInfo& p,
                InspectError& error) {
  const Value* mapping = findAttribute(attrs, pcl::kColorMapping);
  if (mapping->number != 0) {
    return fail(error, mapping->offset,
                "ColorMapping " + std::to_string(mapping->number) + " is not 0 (eDirectPixel)");
  }
  const Value* depth = findAttribute(attrs, pcl::kColorDepth);
  if (depth->number > image::kDepth4Bit) {
    return fail(
        error, depth->offset,
        "ColorDepth " + std::to_string(depth->number) + " is neither 0 (1 bit) nor 1 (4 bits)");
  }
  const uint8_t bits = depth->number == image::kDepth4Bit ? 4 : 1;
  const Value* width = findAttribute(attrs, pcl::kSourceWidth);
  const Value* height = findAttribute(attrs, pcl::kSourceHeight);
  const Value* dest = findAttribute(attrs, pcl::kDestinationSize);
  if (width && width->number == 0) return fail(error, width->offset, "SourceWidth 0");
  if (height && height->number == 0) return fail(error, height->offset, "SourceHeight 0");
  // With both source sizes present, DestinationSize is required and must equal them, so no scaling
  // is accepted. With one or both absent it must be absent too, and a missing size is stored as 0
  // further down.
  if (width && height) {
    if (!dest) return fail(error, at, "BeginImage lacks the attribute DestinationSize");
    if (static_cast<uint32_t>(dest->x) != width->number ||
        static_cast<uint32_t>(dest->y) != height->number) {
      return fail(error, dest->offset,
                  "DestinationSize " + formatValue(*dest) + " differs from the source size (" +
                      std::to_string(width->number) + "," + std::to_string(height->number) + ")");
    }
  } else if (dest) {
    return fail(error, dest->offset, "DestinationSize without SourceWidth and SourceHeight");
  }
  // A byte holds 8 pixels at 1 bit and 2 at 4 bits. A width of 4964 passes at 4 bits as 2482
  // bytes, but fails at 1 bit because 4964 / 8 leaves 4 over.
  const uint32_t pixelsPerByte = 8 / bits;
  if (width && width->number % pixelsPerByte != 0) {
    return fail(error, width->offset,
                "SourceWidth " + std::to_string(width->number) + " is not a whole number of " +
                    std::to_string(bits) + "-bit plane-row bytes");
  }
  const Value* table = findAttribute(attrs, pcl::kVendorParam);
  // The count has to be tested before any element is read, since the reads below go up to
  // kPlaneTableSize - 1.
  if (table->count != image::kPlaneTableSize) {
    return fail(error, table->offset,
                "plane table holds " + std::to_string(table->count) + " values, not " +
                    std::to_string(image::kPlaneTableSize));
  }
  // The table itself says whether the image is colour, so this value is read first to choose the
  // table that all the values are then compared with.
  const uint16_t colorFlag = table->element(2);
  if (colorFlag > 1) {
    return fail(error, table->offset,
                "plane table value 2 is " + std::to_string(colorFlag) +
                    ", neither 0 (monochrome) nor 1 (colour)");
  }
  const image::PlaneTable expected = image::planeCodingTable(colorFlag == 1, bits == 4);
  for (uint32_t i = 0; i < image::kPlaneTableSize; ++i) {
    const uint16_t want = expected.values[i];
    if (table->element(i) != want) {
      return fail(error, table->offset,
                  "plane table value " + std::to_string(i) + " is " +
                      std::to_string(table->element(i)) + " where a " + std::to_string(bits) +
                      "-bit image needs " + std::to_string(want));
    }
  }
  const uint32_t rowBytes = width ? width->number / pixelsPerByte : 0;
  const uint32_t rows = height ? height->number : 0;
  // Counts one byte more than rowBytes for each row of each plane. The 64-bit factor comes first
  // so the product cannot wrap: 65534 pixels at 4 bits make 32767 bytes, and 65535 such rows
  // already count 2147450880 bytes for a single plane.
  const uint64_t need = uint64_t{kPlaneCount} * (rowBytes + 1) * rows;
  if (need > maxPageBytes) {
    return fail(error, at,
                "an image of " + std::to_string(width ? width->number : 0) + " x " +
                    std::to_string(rows) + " needs " + std::to_string(need) +
                    " bytes of planes, more than the limit of " + std::to_string(maxPageBytes));
  }
  p.hasImage = true;
  p.imageOffset = at;
  p.colorMapping = 0;
  p.colorDepth = static_cast<uint8_t>(depth->number);
  p.colorJob = colorFlag == 1;
  p.sourceWidth = width ? static_cast<uint16_t>(width->number) : 0;
  p.sourceHeight = static_cast<uint16_t>(rows);
  p.destinationWidth = dest ? static_cast<uint16_t>(dest->x) : 0;
  p.destinationHeight = dest ? static_cast<uint16_t>(dest->y) : 0;
  p.imageCopies = static_cast<uint16_t>(findAttribute(attrs, pcl::kPageCopies)->number);
  // Every plane gets the same geometry, whether or not the image is colour.
  for (PlaneImage& plane : p.planes) {
    plane.width = p.sourceWidth;
    plane.rowBytes = rowBytes;
    plane.bitsPerPixel = bits;
  }
  return true;
}

bool checkBlockRequest(Attributes attrs, std::size_t at, const PageInfo& page, BlockRequest& block,
                       InspectError& error) {
  // checkImage refuses a width of 0, so 0 here means that the image gave none and the length of a
  // row is unknown.
  if (page.sourceWidth == 0) return fail(error, at, "ReadImage in an image without SourceWidth");
  const Value* mode = findAttribute(attrs, pcl::kCompressMode);
  if (mode->number != image::kCompressMode) {
    return fail(error, mode->offset, "CompressMode " + std::to_string(mode->number) + " is not 1");
  }
  const Value* plane = findAttribute(attrs, pcl::kVendorParam);
  if (plane->number > 3) {
    return fail(error, plane->offset,
                "plane number " + std::to_string(plane->number) + " is not 0 to 3");
  }
  const Value* height = findAttribute(attrs, pcl::kBlockHeight);
  if (height->number == 0) return fail(error, height->offset, "BlockHeight 0");
  const Value* start = findAttribute(attrs, pcl::kStartLine);
  // The sum is one past the block's last row, so a block may end exactly at the limit: start 65535
  // with height 1 gives 65536 and passes, with height 2 it fails. The bound is kMaxPageRows and
  // not the image's SourceHeight, which may be absent.
  if (start->number + height->number > kMaxPageRows) {
    return fail(error, height->offset,
                "the block's rows " + std::to_string(start->number) + " to " +
                    std::to_string(start->number + height->number - 1) + " pass page row " +
                    std::to_string(kMaxPageRows - 1));
  }
  block = BlockRequest{static_cast<int>(plane->number), start->number, height->number};
  return true;
}

}  // namespace qv
