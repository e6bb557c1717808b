#pragma once
// Where a job's pages come from. The job loop asks its page source two things
// only: is there another page, and fill this many bytes of the page buffer. The
// PPM reader is one source; a CUPS raster stream and a printer application that
// is handed single rows are others. None of them knows what the job does with
// the pixels, and the job loop does not know where they come from.
//
// A page is printHeight rows of printWidth pixels, three bytes each (R, G, B,
// 255 white), top row first: the printable size of the job's paper, whatever
// size the source's own page has. The job loop owns the page buffer and asks
// for whole rows; a source writes each pixel byte once, straight into it.
#include <cstddef>
#include <cstdint>

namespace qv {

enum class NextPage {
  kPage,       // a page follows: fill gives its pixels
  kEnd,        // the input ended cleanly before another page
  kMalformed,  // what follows is not a page the source can read
};

enum class Fill {
  kFull,         // every byte asked for
  kShort,        // some bytes, then the input ended inside the page
  kNothing,      // not one byte
  kInterrupted,  // a termination request arrived while the source waited
};

struct FillResult {
  Fill result = Fill::kNothing;
  std::size_t bytes = 0;  // written at the start of the buffer
};

// Bytes of a page that lie in a regular file, to be read by offset from any
// thread.
struct SourcePlace {
  int fd = -1;         // -1: not to be had by place
  int64_t offset = 0;  // of the first byte
};

// Rows a source lends (see PageSource::lends).
struct BorrowedRows {
  Fill result = Fill::kNothing;    // kFull: rows lent; kInterrupted; else the page has no more
  const uint8_t* first = nullptr;  // the first row
  std::ptrdiff_t step = 0;         // bytes from one row to the next
  uint32_t rows = 0;
};

class PageSource {
 public:
  virtual ~PageSource() = default;
  // Called once before every page.
  virtual NextPage nextPage() = 0;
  // Writes up to length bytes of the current page's pixels, continuing where
  // the last fill of the page stopped; length is a whole number of rows. The
  // job loop completes a short page with white.
  virtual FillResult fill(uint8_t* buffer, std::size_t length) = 0;
  // Where the page's next length bytes (a whole number of rows) all lie in a
  // regular file, a source may hand out their place instead of filling them:
  // it then stands past them, as after a fill, and the job's workers read the
  // rows themselves, each its own, with no copy through the job's buffers. The
  // place stays valid until the source is destroyed.
  virtual SourcePlace takeByPlace(std::size_t /*length*/) { return {}; }
  // A source whose rows lie in memory it holds for a while (a renderer's
  // bands) may lend them instead of filling them: asked once nextPage gave a
  // page, whether this page's rows are lent. borrow then gives where up to
  // maxRows of the page's next rows lie, and the source stands past them, as
  // after a fill; they stay where they are until giveBack, which gives back
  // the oldest rows borrowed. Fills still work on such a page: they copy.
  virtual bool lends() const { return false; }
  virtual BorrowedRows borrow(uint32_t /*maxRows*/) { return {}; }
  virtual void giveBack() {}
  // Sets of borrowed rows that may be out at once: the source lends no more
  // than it holds, and one more borrow would wait for the job to give back.
  virtual uint32_t borrowLimit() const { return 0; }
  // Asked once nextPage gave a page: whether it begins a further copy of a
  // document that the front end feeds again itself. On two sides such a page
  // goes on a sheet of its own: a sheet that has only its front by then gets
  // a white back first.
  virtual bool startsCopy() const { return false; }
  // The job may read a page on a thread of its own, ahead of the rendering.
  // To stop that thread it turns this on, from another thread: while it is on,
  // a fill that waits for input returns at once (kInterrupted, with what it
  // has). A source whose fills never wait long need not do anything.
  virtual void interruptFills(bool /*on*/) {}
  // Slots of rows the read-ahead may fill past those the renderer holds. A
  // source whose rows are handed over by another thread as they come (a
  // printer application's) wants more: its thread then goes on while the
  // job's thread is busy with a band, instead of waiting for it.
  virtual uint32_t aheadSlots() const { return 4; }
  // Rows a worker renders at a time, at most; 0: the renderer's own (16). A
  // source that lends rows arriving at their own pace wants more: every band
  // of rows is a hand-over to a worker and, where the workers wait for the
  // rows, a wake-up, which costs more than 16 rows of a text page.
  virtual uint32_t unitRows() const { return 0; }
};

}  // namespace qv
