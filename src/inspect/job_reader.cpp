// The job's grammar: the states a job passes through from the UEL to the
// closing UELs, and the loop over the binary stream's tags that gathers values
// into attributes and hands each operator to its check.
#include "inspect/job_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "inspect/dump_lines.h"
#include "inspect/fault.h"
#include "inspect/image_block.h"
#include "inspect/operator_grammar.h"
#include "inspect/page_checks.h"
#include "inspect/pjl_header.h"
#include "inspect/plane_rows.h"
#include "inspect/stream_tokens.h"
#include "output/image_format.h"
#include "output/vocabulary.h"

namespace qv {
namespace {

// A job moves through these in order, except that Image goes back to Page and Page back to
// DataSource, which is how pages repeat. CloseDataSource is accepted straight from DataSource, so
// a job without pages passes.
enum class State { BeforeSession, Session, DataSource, Page, Image, Closed, Ended, Uel, Done };

// The phrases follow "input ends ", "UEL " or " out of place: " in the messages, so the text for a
// new state has to fit all three.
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

// Walks the job once with the cursor pos_. Attributes collect in pending_ until an operator tag
// arrives, operatorStep then judges them against state_, and embedded data goes through
// readImageBlock into rows_. An object serves one run, because run does not reset pos_, state_ or
// pending_.
class JobParser {
 public:
  JobParser(std::span<const uint8_t> job, JobInfo& info, InspectError& error,
            const InspectOptions& options)
      : job_(job),
        info_(info),
        error_(error),
        options_(options),
        // Rows nobody will look at are decoded and counted, not stored.
        rows_(options.keepPlanes || (options.onPage && options.onPagePlanes),
              options.maxPageBytes) {}

  // The first part that fails keeps the later ones from running. Only std::bad_alloc becomes a
  // fault of the job; another exception, such as one thrown by a callback, goes on to the caller.
  bool run() {
    info_ = JobInfo{};
    info_.bytes = job_.size();
    error_ = InspectError{};
    bool ok = false;
    try {
      ok = readPjlHeader(job_, info_, pos_, error_, options_) &&
           readStreamHeader(job_, info_, pos_, error_, options_) && parseStream();
    } catch (const std::bad_alloc&) {
      ok = fail(pos_, "out of memory");
    }
    // Only in these two states is the last element of info_.pages a page still open, so page() may
    // be called.
    if (!ok && (state_ == State::Page || state_ == State::Image)) rows_.abandonPage(page());
    if (!ok) recogniseCancel();
    return ok;
  }

 private:
  // Hides qv::fail inside the class, hence the qualified call.
  bool fail(std::size_t offset, std::string what) {
    return qv::fail(error_, offset, std::move(what));
  }

  void dump(std::size_t offset, const std::string& line) { dumpLine(options_, offset, line); }

  // A cancelled job: the first fault is the first of the zero bytes of the
  // job's exact cancel ending, and the stream stood there at a whole
  // element inside the session.
  void recogniseCancel() {
    static constexpr uint8_t kTrailer[] = {pcl::kCloseDataSource, pcl::kEndSession};
    constexpr std::size_t kEnding =
        image::kTerminationPadBytes + sizeof kTrailer + 2 * pcl::kUelLength;
    // For a shorter job the unsigned subtraction below would wrap.
    if (job_.size() < kEnding) return;
    const std::size_t pad = job_.size() - kEnding;
    const uint8_t* end = job_.data() + pad;
    if (std::any_of(end, end + image::kTerminationPadBytes, [](uint8_t b) { return b != 0; })) {
      return;
    }
    end += image::kTerminationPadBytes;
    if (std::memcmp(end, kTrailer, sizeof kTrailer) != 0) return;
    end += sizeof kTrailer;
    for (int i = 0; i < 2; ++i, end += pcl::kUelLength) {
      if (std::memcmp(end, pcl::kUel, pcl::kUelLength) != 0) return;
    }
    const bool inSession =
        state_ == State::DataSource || state_ == State::Page || state_ == State::Image;
    // All three must agree. With pad at 5000, a fault at 4990 means a damaged job although its
    // ending matches. If attributes were waiting for their operator at 5000, wholeAt_ still points
    // at the first of them, so that is no cancel either.
    if (error_.offset != pad || wholeAt_ != pad || !inSession) return;
    info_.cancelled = true;
    info_.cancelledAt = pad;
    info_.cancelledInPage = state_ != State::DataSource;
    info_.pagesEnded = pagesEnded_;
  }

  // Each value precedes the attribute id it belongs to, and attributes precede their operator:
  // value, kAttrUByte, id, operator. haveValue is true between a value and its id, and any other
  // tag there is a fault.
  bool parseStream() {
    bool haveValue = false;
    Value value;
    while (pos_ < job_.size()) {
      const std::size_t at = pos_;
      const uint8_t b = job_[at];
      if (!haveValue && pending_.empty() && !awaitingData_) wholeAt_ = at;
      // Tested ahead of the other tags so that not even a value can come between ReadImage and its
      // data.
      if (awaitingData_ && b != pcl::kEmbeddedData && b != pcl::kEmbeddedDataByte) {
        return fail(at, "ReadImage is not followed by its embedded data");
      }
      // After EndSession bytes are no longer read as tags: the first UEL leads from Ended to Uel,
      // the second to Done.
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
        if (at + 1 >= job_.size()) return fail(at, "input ends inside an attribute identifier");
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
      // pending_ is still needed by operatorStep and by the dump, so it is cleared last. The dump
      // follows the step, so a refused operator yields no line, and at EndPage onPage runs before
      // onDump.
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

  // Tests the operator's place first, then its attributes, and changes state_ only when both are
  // right. After a failure state_ therefore still tells where the job stood, which run and
  // recogniseCancel rely on.
  bool operatorStep(const OperatorRule& rule, std::size_t at) {
    switch (rule.op) {
      case pcl::kBeginSession:
        if (state_ != State::BeforeSession) return outOfPlace(rule, at);
        if (!checkSession(pending_, info_, error_)) return false;
        state_ = State::Session;
        return true;
      case pcl::kOpenDataSource:
        if (state_ != State::Session) return outOfPlace(rule, at);
        if (!checkDataSource(pending_, info_, error_)) return false;
        state_ = State::DataSource;
        return true;
      case pcl::kBeginPage:
        if (state_ != State::DataSource) return outOfPlace(rule, at);
        return beginPage(at);
      case pcl::kSetPageOrigin: {
        if (state_ != State::Page) return outOfPlace(rule, at);
        // o is used without a null test, so the operator's rule, enforced by checkAttributes, has
        // to demand PageOrigin.
        const Value* o = findAttribute(pending_, pcl::kPageOrigin);
        page().originX += o->x;
        page().originY += o->y;
        return true;
      }
      case pcl::kBeginImage:
        if (state_ != State::Page) return outOfPlace(rule, at);
        // EndImage returns to Page, so the state alone would let a second image through.
        if (page().hasImage) return fail(at, "a second BeginImage in one page");
        if (!checkImage(pending_, at, options_.maxPageBytes, page(), error_)) return false;
        state_ = State::Image;
        return true;
      case pcl::kReadImage:
        if (state_ != State::Image) return outOfPlace(rule, at);
        if (!checkBlockRequest(pending_, at, page(), block_, error_)) return false;
        awaitingData_ = true;
        return true;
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

  // Valid only while a page is open, from beginPage until endPage drops it or returns to
  // DataSource.
  PageInfo& page() { return info_.pages.back(); }

  // The page joins info_.pages only after checkPage accepts it, so a refused BeginPage leaves no
  // page behind and run has none to abandon.
  bool beginPage(std::size_t at) {
    PageInfo p;
    if (!checkPage(pending_, at, p, error_)) return false;
    info_.pages.push_back(std::move(p));
    state_ = State::Page;
    return true;
  }

  // Takes the data that the last ReadImage announced in block_. The expected header combines the
  // plane's coding with the image's row size and the requested row count, so a block that
  // disagrees with its ReadImage is refused before its rows reach rows_.
  bool embeddedData(std::size_t at) {
    std::span<const uint8_t> bytes;
    std::size_t base = 0;
    if (!readEmbeddedData(job_, at, bytes, base, error_)) return false;
    awaitingData_ = false;
    pos_ = base + bytes.size();
    const PlaneImage& plane = page().planes[block_.plane];
    BlockExpect expect = expectedCoding(block_.plane, plane.bitsPerPixel);
    expect.planeRowBytes = static_cast<uint16_t>(plane.rowBytes);
    expect.rowCount = static_cast<uint16_t>(block_.rows);
    BlockLayout layout;
    if (!readImageBlock(bytes, base, &expect, layout, error_)) return false;
    // Written before the rows are added, so a block whose rows then fail still shows in the dump.
    if (options_.onDump) dump(at, blockLine(bytes.size(), block_.plane, block_.start, layout));
    return rows_.addBlock(page(), block_, layout, at, base, error_);
  }

  // The order matters: the copies and the figures from rows_ must be in place before onPage sees
  // the page, and its storage may be dropped only afterwards.
  bool endPage() {
    PageInfo& p = page();
    p.copies = static_cast<uint16_t>(findAttribute(pending_, pcl::kPageCopies)->number);
    rows_.endPage(p);
    ++pagesEnded_;
    if (options_.onPage) options_.onPage(p);
    if (!options_.keepPages) {
      // p refers to the removed element from here on and must not be used again.
      info_.pages.pop_back();
    } else if (!options_.keepPlanes) {
      for (PlaneImage& plane : p.planes) {
        // Swapping with an empty vector gives the memory back, which clear would not do. The
        // counts stay, but with runs gone storedRows() returns 0 even for a plane that had rows.
        std::vector<uint8_t>().swap(plane.data);
        std::vector<RowRun>().swap(plane.runs);
      }
    }
    state_ = State::DataSource;
    return true;
  }

  std::span<const uint8_t> job_;
  JobInfo& info_;
  InspectError& error_;
  const InspectOptions& options_;
  std::size_t pos_ = 0;
  State state_ = State::BeforeSession;
  std::vector<Attribute> pending_;  // gathered for the next operator
  bool awaitingData_ = false;       // a ReadImage wants its embedded data next
  // Set by checkBlockRequest and read when the data arrives; awaitingData_ tells whether it is
  // still to be served.
  BlockRequest block_;              // of the last ReadImage
  PlaneStore rows_;
  std::size_t wholeAt_ = 0;  // the last offset where no element was half read
  // Reaches info_ only through recogniseCancel, so JobInfo::pagesEnded stays 0 for a job that is
  // valid or merely faulty.
  std::size_t pagesEnded_ = 0;
};

}  // namespace

// The parser lasts for this call alone. What remains is in info and error, which run clears first,
// so both can be reused for another job.
bool inspectJob(std::span<const uint8_t> job, JobInfo& info, InspectError& error,
                const InspectOptions& options) {
  return JobParser(job, info, error, options).run();
}

}  // namespace qv
