#include "inspect/job_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <string>

#include "compress/level_decoder.h"
#include "compress/unit_coder.h"
#include "compress/unit_decoder.h"
#include "inspect/dump_lines.h"
#include "inspect/image_block.h"
#include "inspect/operator_grammar.h"
#include "inspect/pjl_header.h"
#include "inspect/stream_tokens.h"
#include "output/image_format.h"
#include "output/vocabulary.h"
#include "settings/media_tables.h"

namespace qv {

char planeLetter(int plane) {
  static constexpr char kLetters[] = {'K', 'C', 'M', 'Y'};
  return plane >= 0 && plane < kPlaneCount ? kLetters[plane] : '?';
}

unsigned PlaneImage::pixel(uint32_t x, uint32_t y) const {
  const std::span<const uint8_t> r = row(y);
  if (r.empty() || x >= width) return 0;
  if (bitsPerPixel == 4) return (x % 2 == 0 ? r[x / 2] >> 4 : r[x / 2]) & 0x0F;
  return (r[x / 8] >> (7 - x % 8)) & 1;
}

namespace {

const char* mediaSizeName(uint8_t value) {
  for (const PaperSize& p : kPaperSizes) {
    if (p.mediaSize == value) return p.name;
  }
  return nullptr;
}

std::string mediaSourceName(const Value& v) {
  for (const Tray& t : kTrays) {
    if (t.streamValue == v.number && t.wide == (v.type == kTUInt16)) return t.readName;
  }
  return (v.type == kTUByte ? "source " : "tray ") + std::to_string(v.number);
}

constexpr uint32_t kMaxPageRows = 65536;  // StartLine and BlockHeight are 16-bit

enum class State { BeforeSession, Session, DataSource, Page, Image, Closed, Ended, Uel, Done };

const char* describe(State s) {
  switch (s) {
    case State::BeforeSession:
      return "before BeginSession";
    case State::Session:
      return "before OpenDataSource";
    case State::DataSource:
      return "between pages";
    case State::Page:
      return "inside a page";
    case State::Image:
      return "inside an image";
    case State::Closed:
      return "after CloseDataSource, before EndSession";
    case State::Ended:
      return "after EndSession, before the closing UELs";
    case State::Uel:
      return "after the first closing UEL";
    case State::Done:
      return "after the job's end";
  }
  return "";
}

class JobParser {
 public:
  JobParser(std::span<const uint8_t> job, JobInfo& info, InspectError& error,
            const InspectOptions& options)
      : job_(job), info_(info), error_(error), options_(options) {}

  bool run() {
    info_ = JobInfo{};
    info_.bytes = job_.size();
    error_ = InspectError{};
    try {
      return readPjlHeader(job_, info_, pos_, error_, options_) &&
             readStreamHeader(job_, info_, pos_, error_, options_) && parseStream();
    } catch (const std::bad_alloc&) {
      return fail(pos_, "out of memory");
    }
  }

 private:
  bool fail(std::size_t offset, std::string what) {
    error_.offset = offset;
    error_.what = std::move(what);
    return false;
  }

  void dump(std::size_t offset, const std::string& line) { dumpLine(options_, offset, line); }

  const Value* attr(uint8_t id) const { return findAttribute(pending_, id); }

  std::size_t left(std::size_t at) const { return at < job_.size() ? job_.size() - at : 0; }

  // --- binary stream --------------------------------------------------------

  bool parseStream() {
    bool haveValue = false;
    Value value;
    while (pos_ < job_.size()) {
      const std::size_t at = pos_;
      const uint8_t b = job_[at];
      if (awaitingData_ && b != pcl::kEmbeddedData && b != pcl::kEmbeddedDataByte) {
        return fail(at, "ReadImage is not followed by its embedded data");
      }
      if (state_ == State::Ended || state_ == State::Uel) {
        if (!atUel(job_, at)) return fail(at, "expected the UEL (ESC %-12345X) after EndSession");
        dump(at, "UEL");
        pos_ = at + pcl::kUelLength;
        state_ = state_ == State::Ended ? State::Uel : State::Done;
        continue;
      }
      if (state_ == State::Done) {
        return fail(at, std::to_string(job_.size() - at) + " bytes after the job's closing UELs");
      }
      if (isValueTag(b)) {
        if (haveValue) return fail(value.offset, "value without an attribute identifier");
        if (!readValue(job_, at, value, pos_, error_)) return false;
        haveValue = true;
        continue;
      }
      if (b == pcl::kAttrUByte) {
        if (!haveValue) return fail(at, "attribute identifier without a value");
        if (left(at + 1) < 1) return fail(at, "input ends inside an attribute identifier");
        const uint8_t id = job_[at + 1];
        if (!attributeName(id)) return fail(at + 1, "unknown attribute id " + hexByte(id));
        for (const Attribute& a : pending_) {
          if (a.id == id) {
            return fail(value.offset,
                        std::string("attribute ") + attributeName(id) + " given twice");
          }
        }
        pending_.push_back(Attribute{id, value});
        haveValue = false;
        pos_ = at + 2;
        continue;
      }
      if (b == pcl::kEmbeddedData || b == pcl::kEmbeddedDataByte) {
        if (haveValue) return fail(value.offset, "value without an attribute identifier");
        if (!awaitingData_) return fail(at, "embedded data that no ReadImage asked for");
        if (!pending_.empty()) {
          return fail(pending_.front().value.offset, "attributes before embedded data");
        }
        if (!embeddedData(at)) return false;
        continue;
      }
      const OperatorRule* rule = findOperator(b);
      if (!rule) {
        if (b == 0x1B && atUel(job_, at)) {
          return fail(at, std::string("UEL ") + describe(state_) + ": the stream ends early");
        }
        return fail(at, "unknown tag " + hexByte(b));
      }
      if (haveValue) return fail(value.offset, "value without an attribute identifier");
      if (!checkAttributes(*rule, pending_, at, error_)) return false;
      pos_ = at + 1;
      if (!operatorStep(*rule, at)) return false;
      if (options_.onDump) dump(at, operatorLine(*rule, pending_));
      pending_.clear();
    }
    if (haveValue) return fail(job_.size(), "input ends after a value without its attribute");
    if (!pending_.empty())
      return fail(job_.size(), "input ends after attributes without their operator");
    if (awaitingData_) return fail(job_.size(), "input ends before ReadImage's embedded data");
    if (state_ != State::Done)
      return fail(job_.size(), std::string("input ends ") + describe(state_));
    return true;
  }

  bool outOfPlace(const OperatorRule& rule, std::size_t at) {
    return fail(at, std::string(rule.name) + " out of place: " + describe(state_));
  }

  bool operatorStep(const OperatorRule& rule, std::size_t at) {
    switch (rule.op) {
      case pcl::kBeginSession:
        if (state_ != State::BeforeSession) return outOfPlace(rule, at);
        return beginSession();
      case pcl::kOpenDataSource:
        if (state_ != State::Session) return outOfPlace(rule, at);
        return openDataSource();
      case pcl::kBeginPage:
        if (state_ != State::DataSource) return outOfPlace(rule, at);
        return beginPage(at);
      case pcl::kSetPageOrigin: {
        if (state_ != State::Page) return outOfPlace(rule, at);
        const Value* o = attr(pcl::kPageOrigin);
        page().originX += o->x;
        page().originY += o->y;
        return true;
      }
      case pcl::kBeginImage:
        if (state_ != State::Page) return outOfPlace(rule, at);
        if (page().hasImage) return fail(at, "a second BeginImage in one page");
        return beginImage(at);
      case pcl::kReadImage:
        if (state_ != State::Image) return outOfPlace(rule, at);
        return readImage(at);
      case pcl::kEndImage:
        if (state_ != State::Image) return outOfPlace(rule, at);
        state_ = State::Page;
        return true;
      case pcl::kEndPage:
        if (state_ == State::Image) return fail(at, "EndPage before the page's EndImage");
        if (state_ != State::Page) return outOfPlace(rule, at);
        return endPage();
      case pcl::kCloseDataSource:
        if (state_ != State::DataSource) return outOfPlace(rule, at);
        state_ = State::Closed;
        return true;
      case pcl::kEndSession:
        if (state_ != State::Closed) return outOfPlace(rule, at);
        state_ = State::Ended;
        return true;
      default:
        return fail(at, "unknown operator " + hexByte(rule.op));
    }
  }

  PageInfo& page() { return info_.pages.back(); }

  bool beginSession() {
    const Value* measure = attr(pcl::kMeasure);
    if (measure->number > 2) {
      return fail(measure->offset, "Measure " + std::to_string(measure->number) + " is not a unit");
    }
    const Value* units = attr(pcl::kUnitsPerMeasure);
    if (units->x == 0 || units->y == 0) {
      return fail(units->offset, "UnitsPerMeasure " + formatValue(*units) + " has a zero");
    }
    info_.measure = static_cast<uint8_t>(measure->number);
    info_.unitsX = static_cast<uint16_t>(units->x);
    info_.unitsY = static_cast<uint16_t>(units->y);
    state_ = State::Session;
    return true;
  }

  bool openDataSource() {
    const Value* type = attr(pcl::kSourceType);
    if (type->number != 0) {
      return fail(type->offset,
                  "SourceType " + std::to_string(type->number) + " is not 0 (eDefaultDataSource)");
    }
    const Value* org = attr(pcl::kDataOrg);
    if (org->number != 1) {
      return fail(org->offset,
                  "DataOrg " + std::to_string(org->number) + " is not 1 (eBinaryLowByteFirst)");
    }
    info_.sourceType = static_cast<uint8_t>(type->number);
    info_.dataOrg = static_cast<uint8_t>(org->number);
    state_ = State::DataSource;
    return true;
  }

  bool beginPage(std::size_t at) {
    const Value* simplex = attr(pcl::kSimplexPageMode);
    const Value* duplex = attr(pcl::kDuplexPageMode);
    if (!simplex && !duplex)
      return fail(at, "BeginPage has neither SimplexPageMode nor DuplexPageMode");
    if (simplex && duplex)
      return fail(duplex->offset, "BeginPage has both SimplexPageMode and DuplexPageMode");
    if (simplex && simplex->number != 0) {
      return fail(simplex->offset, "SimplexPageMode " + std::to_string(simplex->number) +
                                       " is not 0 (eSimplexFrontSide)");
    }
    if (duplex && duplex->number != 0 && duplex->number != 0x81) {
      return fail(duplex->offset,
                  "DuplexPageMode " + std::to_string(duplex->number) + " is neither 0 nor 0x81");
    }
    const Value* orientation = attr(pcl::kOrientation);
    if (orientation->number > 3) {
      return fail(orientation->offset,
                  "Orientation " + std::to_string(orientation->number) + " is above 3");
    }
    const Value* flag = attr(pcl::kVendorParam);
    if (flag && flag->number != 0x10) {
      return fail(flag->offset, "BeginPage's VendorParam " + std::to_string(flag->number) +
                                    " is not 0x10 (turned page)");
    }
    const Value* size = attr(pcl::kMediaSize);
    const Value* type = attr(pcl::kMediaType);
    for (const Value* name : {size, type}) {
      if (name->type == kTUByteArray &&
          (name->bytes.empty() ||
           !std::all_of(name->bytes.begin(), name->bytes.end(), printable))) {
        return fail(name->offset, "media name is empty or not printable");
      }
    }
    info_.pages.emplace_back();
    PageInfo& p = page();
    p.offset = at;
    p.hasVendorFlag = flag != nullptr;
    p.vendorFlag = flag ? static_cast<uint8_t>(flag->number) : 0;
    p.orientation = static_cast<uint8_t>(orientation->number);
    const Value* source = attr(pcl::kMediaSource);
    p.mediaSource = source->number;
    p.mediaSourceName = mediaSourceName(*source);
    if (size->type == kTUByteArray) {
      p.mediaSizeIsName = true;
      p.mediaSizeName = size->text();
    } else {
      p.mediaSize = static_cast<uint8_t>(size->number);
      const char* name = mediaSizeName(p.mediaSize);
      p.mediaSizeName = name ? name : "size " + std::to_string(p.mediaSize);
    }
    p.mediaType = type->text();
    p.duplex = duplex != nullptr;
    p.duplexPageMode = duplex ? static_cast<uint8_t>(duplex->number) : 0;
    p.simplexPageMode = simplex ? static_cast<uint8_t>(simplex->number) : 0;
    for (int i = 0; i < kPlaneCount; ++i) p.planes[i].number = i;
    state_ = State::Page;
    return true;
  }

  bool beginImage(std::size_t at) {
    PageInfo& p = page();
    const Value* mapping = attr(pcl::kColorMapping);
    if (mapping->number != 0) {
      return fail(mapping->offset,
                  "ColorMapping " + std::to_string(mapping->number) + " is not 0 (eDirectPixel)");
    }
    const Value* depth = attr(pcl::kColorDepth);
    if (depth->number > image::kDepth4Bit) {
      return fail(depth->offset, "ColorDepth " + std::to_string(depth->number) +
                                     " is neither 0 (1 bit) nor 1 (4 bits)");
    }
    const uint8_t bits = depth->number == image::kDepth4Bit ? 4 : 1;
    const Value* width = attr(pcl::kSourceWidth);
    const Value* height = attr(pcl::kSourceHeight);
    const Value* dest = attr(pcl::kDestinationSize);
    if (width && width->number == 0) return fail(width->offset, "SourceWidth 0");
    if (height && height->number == 0) return fail(height->offset, "SourceHeight 0");
    if (width && height) {
      if (!dest) return fail(at, "BeginImage lacks the attribute DestinationSize");
      if (static_cast<uint32_t>(dest->x) != width->number ||
          static_cast<uint32_t>(dest->y) != height->number) {
        return fail(dest->offset,
                    "DestinationSize " + formatValue(*dest) + " differs from the source size (" +
                        std::to_string(width->number) + "," + std::to_string(height->number) + ")");
      }
    } else if (dest) {
      return fail(dest->offset, "DestinationSize without SourceWidth and SourceHeight");
    }
    const uint32_t pixelsPerByte = 8 / bits;
    if (width && width->number % pixelsPerByte != 0) {
      return fail(width->offset, "SourceWidth " + std::to_string(width->number) +
                                     " is not a whole number of " + std::to_string(bits) +
                                     "-bit plane-row bytes");
    }
    const Value* table = attr(pcl::kVendorParam);
    if (table->count != image::kPlaneTableSize) {
      return fail(table->offset, "plane table holds " + std::to_string(table->count) +
                                     " values, not " + std::to_string(image::kPlaneTableSize));
    }
    const uint16_t colorFlag = table->element(2);
    if (colorFlag > 1) {
      return fail(table->offset, "plane table value 2 is " + std::to_string(colorFlag) +
                                     ", neither 0 (monochrome) nor 1 (colour)");
    }
    const image::PlaneTable expected = image::planeCodingTable(colorFlag == 1, bits == 4);
    for (uint32_t i = 0; i < image::kPlaneTableSize; ++i) {
      const uint16_t want = expected.values[i];
      if (table->element(i) != want) {
        return fail(table->offset, "plane table value " + std::to_string(i) + " is " +
                                       std::to_string(table->element(i)) + " where a " +
                                       std::to_string(bits) + "-bit image needs " +
                                       std::to_string(want));
      }
    }
    const uint32_t rowBytes = width ? width->number / pixelsPerByte : 0;
    const uint32_t rows = height ? height->number : 0;
    const uint64_t need = uint64_t{kPlaneCount} * (rowBytes + 1) * rows;
    if (need > options_.maxPageBytes) {
      return fail(at, "an image of " + std::to_string(width ? width->number : 0) + " x " +
                          std::to_string(rows) + " needs " + std::to_string(need) +
                          " bytes of planes, more than the limit of " +
                          std::to_string(options_.maxPageBytes));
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
    p.imageCopies = static_cast<uint16_t>(attr(pcl::kPageCopies)->number);
    for (PlaneImage& plane : p.planes) {
      plane.width = p.sourceWidth;
      plane.rowBytes = rowBytes;
      plane.bitsPerPixel = bits;
    }
    state_ = State::Image;
    return true;
  }

  bool readImage(std::size_t at) {
    const PageInfo& p = page();
    if (p.sourceWidth == 0) return fail(at, "ReadImage in an image without SourceWidth");
    const Value* mode = attr(pcl::kCompressMode);
    if (mode->number != image::kCompressMode) {
      return fail(mode->offset, "CompressMode " + std::to_string(mode->number) + " is not 1");
    }
    const Value* plane = attr(pcl::kVendorParam);
    if (plane->number > 3) {
      return fail(plane->offset,
                  "plane number " + std::to_string(plane->number) + " is not 0 to 3");
    }
    const Value* height = attr(pcl::kBlockHeight);
    if (height->number == 0) return fail(height->offset, "BlockHeight 0");
    const Value* start = attr(pcl::kStartLine);
    if (start->number + height->number > kMaxPageRows) {
      return fail(height->offset, "the block's rows " + std::to_string(start->number) + " to " +
                                      std::to_string(start->number + height->number - 1) +
                                      " pass page row " + std::to_string(kMaxPageRows - 1));
    }
    awaitingData_ = true;
    block_ = PendingBlock{static_cast<int>(plane->number), start->number, height->number};
    return true;
  }

  bool embeddedData(std::size_t at) {
    std::span<const uint8_t> data;
    std::size_t dataAt = 0;
    if (!readEmbeddedData(job_, at, data, dataAt, error_)) return false;
    awaitingData_ = false;
    pos_ = dataAt + data.size();
    return imageBlock(at, data, dataAt);
  }

  bool imageBlock(std::size_t at, std::span<const uint8_t> bytes, std::size_t base) {
    PageInfo& p = page();
    PlaneImage& plane = p.planes[block_.plane];
    BlockExpect expect = expectedCoding(block_.plane, plane.bitsPerPixel);
    expect.planeRowBytes = static_cast<uint16_t>(plane.rowBytes);
    expect.rowCount = static_cast<uint16_t>(block_.rows);
    BlockLayout layout;
    if (!readImageBlock(bytes, base, &expect, layout, error_)) return false;
    if (options_.onDump) dump(at, blockLine(bytes.size(), block_.plane, block_.start, layout));
    if (!growPlane(plane, block_.start + block_.rows, at)) return false;
    const UnitCoderParams& params = image::kPlaneCodings[block_.plane].unit;
    for (std::size_t i = 0; i < layout.rows.size(); ++i) {
      const BlockRow& r = layout.rows[i];
      const uint32_t y = block_.start + static_cast<uint32_t>(i);
      if (plane.given[y]) {
        return fail(base + r.offset - 2, "page row " + std::to_string(y) + " of plane " +
                                             planeLetter(block_.plane) + " given twice");
      }
      const std::span<uint8_t> row(plane.data.data() + std::size_t{y} * plane.rowBytes,
                                   plane.rowBytes);
      const DecodeResult d = plane.bitsPerPixel == 4 ? decodeLevelRow(r.coded, row)
                                                     : decodeUnitRow(r.coded, row, params);
      if (!d.ok) {
        std::fill(row.begin(), row.end(), uint8_t{0});
        return fail(base + r.offset + d.offset, "page row " + std::to_string(y) + " of plane " +
                                                    planeLetter(block_.plane) + ": " +
                                                    std::string(d.error));
      }
      plane.given[y] = 1;
      ++plane.rowsGiven;
      uint64_t ink = 0;
      if (plane.bitsPerPixel == 4) {
        for (uint8_t b : row) ink += (b >> 4) + (b & 15);
      } else {
        for (uint8_t b : row) ink += static_cast<unsigned>(std::popcount(b));
      }
      plane.ink += ink;
      if (ink) ++plane.inkedRows;
    }
    ++plane.blocks;
    return true;
  }

  // Makes room for page rows below end in the plane, within the page limit.
  bool growPlane(PlaneImage& plane, uint32_t end, std::size_t at) {
    const uint32_t stored = plane.storedRows();
    if (end <= stored) return true;
    const uint32_t rows = std::max<uint32_t>(end, page().sourceHeight);
    uint64_t total = 0;
    for (const PlaneImage& q : page().planes) {
      if (&q != &plane) total += q.data.size() + q.given.size();
    }
    total += uint64_t{rows} * (plane.rowBytes + 1);
    if (total > options_.maxPageBytes) {
      return fail(at, "the page's planes need " + std::to_string(total) +
                          " bytes, more than the limit of " +
                          std::to_string(options_.maxPageBytes));
    }
    plane.data.resize(std::size_t{rows} * plane.rowBytes);
    plane.given.resize(rows);
    return true;
  }

  bool endPage() {
    PageInfo& p = page();
    p.copies = static_cast<uint16_t>(attr(pcl::kPageCopies)->number);
    uint32_t rows = p.sourceHeight;
    for (const PlaneImage& plane : p.planes) {
      for (uint32_t y = plane.storedRows(); y > rows; --y) {
        if (plane.rowGiven(y - 1)) {
          rows = y;
          break;
        }
      }
    }
    p.imageRows = rows;
    for (PlaneImage& plane : p.planes) {
      const double full = (plane.bitsPerPixel == 4 ? 15.0 : 1.0) * plane.width * rows;
      plane.coverage = full > 0 ? 100.0 * static_cast<double>(plane.ink) / full : 0.0;
    }
    if (options_.onPage) options_.onPage(p);
    if (!options_.keepPlanes) {
      for (PlaneImage& plane : p.planes) {
        std::vector<uint8_t>().swap(plane.data);
        std::vector<uint8_t>().swap(plane.given);
      }
    }
    state_ = State::DataSource;
    return true;
  }

  struct PendingBlock {
    int plane = 0;
    uint32_t start = 0;
    uint32_t rows = 0;
  };

  std::span<const uint8_t> job_;
  JobInfo& info_;
  InspectError& error_;
  const InspectOptions& options_;
  std::size_t pos_ = 0;
  State state_ = State::BeforeSession;
  std::vector<Attribute> pending_;
  bool awaitingData_ = false;
  PendingBlock block_;
};

}  // namespace

bool inspectJob(std::span<const uint8_t> job, JobInfo& info, InspectError& error,
                const InspectOptions& options) {
  return JobParser(job, info, error, options).run();
}

}  // namespace qv
