#include "app/pdf_render.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "app/child_process.h"
#include "app/render_protocol.h"

namespace qv {
namespace {

constexpr int kResolution = 600;
constexpr int kStepMs = 50;
// Bands a renderer fills and this process reads in turn, and their height:
// a few megabytes a renderer, whatever the page.
constexpr std::size_t kSlots = 6;
constexpr std::size_t kSlotRows = 128;

enum class Status { kOk, kEnd, kCanceled, kStalled, kError };

// A renderer's messages, waited for in short steps, so that a cancel is seen
// while it renders and a render that gives nothing for too long is noticed.
class BandReader {
 public:
  BandReader(const SharedBands& bands, RasterPages& pages, std::chrono::milliseconds idleLimit)
      : bands_(bands), pages_(pages), idleLimit_(idleLimit) {}

  const SharedBands& bands() const { return bands_; }

  Status next(render::Message& m) {
    for (;;) {
      if (Status s = await(); s != Status::kOk) return s;
      const ssize_t n = ::recv(bands_.socket, &m, sizeof m, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // A renderer that ends with slots given back it did not read leaves a
      // reset, which the socket reports once, before the messages it still
      // holds: they are read, and the end comes after them.
      if (n < 0 && errno == ECONNRESET) continue;
      if (n == 0) return Status::kEnd;
      if (n < 0) return Status::kError;
      return n == sizeof m ? Status::kOk : Status::kError;
    }
  }
  // The slot's rows, lent to the pages until they give them back: the slot
  // is then the renderer's again. A renderer that has gone is seen at the
  // next message. The owner keeps the socket and memory until then.
  void lend(RasterPages& pages, unsigned y, uint32_t slot, std::size_t rowBytes, uint32_t rows) {
    pages.lend(y, bands_.memory + slot * bands_.slotBytes, rowBytes, rows,
               [socket = bands_.socket, slot, owner = owner_] {
                 const render::Freed f{slot};
                 while (::send(socket, &f, sizeof f, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                        errno == EINTR) {
                 }
               });
  }
  void setOwner(std::shared_ptr<const void> owner) { owner_ = std::move(owner); }

 private:
  Status await() {
    using Clock = std::chrono::steady_clock;
    const auto idleSince = Clock::now();
    for (;;) {
      if (pages_.canceled()) return Status::kCanceled;
      pollfd p{bands_.socket, POLLIN, 0};
      const int ready = ::poll(&p, 1, kStepMs);
      if (ready < 0 && errno != EINTR) return Status::kError;
      if (ready > 0) return Status::kOk;
      if (Clock::now() - idleSince > idleLimit_) return Status::kStalled;
    }
  }

  const SharedBands& bands_;
  RasterPages& pages_;
  std::chrono::milliseconds idleLimit_;
  std::shared_ptr<const void> owner_;
};

// The shared memory and socket of one renderer, made before it starts.
class Bands {
 public:
  ~Bands() {
    if (memory_ != MAP_FAILED) ::munmap(memory_, bytes_);
    for (int fd : {socket_, childSocket_, memoryFd_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  // "" when made, else why not.
  std::string make(std::size_t slotBytes) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
      return std::string("cannot make the renderer's socket: ") + std::strerror(errno);
    socket_ = pair[0];
    childSocket_ = pair[1];
    bytes_ = kSlots * slotBytes;
    // Sealed at its size: the renderer cannot shrink the memory under this
    // process's reading.
    memoryFd_ = ::memfd_create("qvpdl-bands", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (memoryFd_ < 0 || ::ftruncate(memoryFd_, static_cast<off_t>(bytes_)) != 0 ||
        ::fcntl(memoryFd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
      return std::string("cannot make the renderer's memory: ") + std::strerror(errno);
    }
    memory_ = ::mmap(nullptr, bytes_, PROT_READ, MAP_SHARED, memoryFd_, 0);
    if (memory_ == MAP_FAILED)
      return std::string("cannot map the renderer's memory: ") + std::strerror(errno);
    shared_ = {socket_, static_cast<const uint8_t*>(memory_), kSlots, kSlotRows, slotBytes};
    return "";
  }
  // What the renderer inherits, as its descriptors 3 and 4.
  std::vector<int> forChild() const { return {childSocket_, memoryFd_}; }
  // Once it has them: its end closed here, so that its end is the socket's.
  void started() {
    ::close(childSocket_);
    ::close(memoryFd_);
    childSocket_ = memoryFd_ = -1;
  }
  const SharedBands& shared() const { return shared_; }
  // Nothing more is read or sent: a renderer waiting for a slot sees the end.
  void hangUp() {
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
  }

 private:
  int socket_ = -1, childSocket_ = -1, memoryFd_ = -1;
  std::size_t bytes_ = 0;
  void* memory_ = MAP_FAILED;
  SharedBands shared_;
};

}  // namespace

std::vector<std::string> ghostscriptArguments(const RenderRequest& r) {
  std::vector<std::string> args = {
      "-q",
      "-dSAFER",
      "-dBATCH",
      "-dNOPAUSE",
      "-r600x600",
      // A size in pixels is exact; one in points came out rows short.
      "-g" + std::to_string(r.width) + "x" + std::to_string(r.height),
      "-dFIXEDMEDIA",
      r.postscript ? "-dPSFitPage" : "-dPDFFitPage",
  };
  if (r.firstPage > 1) args.push_back("-dFirstPage=" + std::to_string(r.firstPage));
  if (r.lastPage > 0) args.push_back("-dLastPage=" + std::to_string(r.lastPage));
  args.push_back("-f");
  args.push_back(r.document);
  return args;
}

std::string defaultRenderer() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "";
  for (const std::filesystem::path& candidate :
       {self.parent_path() / "qvpdl-render",
        self.parent_path().parent_path() / "libexec" / "qvpdl" / "qvpdl-render"}) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

cups_page_header2_t renderedPageHeader(unsigned width, unsigned height, bool gray) {
  cups_page_header2_t h{};
  h.HWResolution[0] = h.HWResolution[1] = kResolution;
  h.NumCopies = 1;
  h.cupsPageSize[0] = static_cast<float>(width * 72.0 / kResolution);
  h.cupsPageSize[1] = static_cast<float>(height * 72.0 / kResolution);
  h.PageSize[0] = static_cast<unsigned>(std::lround(h.cupsPageSize[0]));
  h.PageSize[1] = static_cast<unsigned>(std::lround(h.cupsPageSize[1]));
  h.cupsWidth = width;
  h.cupsHeight = height;
  h.cupsBitsPerColor = 8;
  h.cupsNumColors = gray ? 1 : 3;
  h.cupsBitsPerPixel = 8 * h.cupsNumColors;
  h.cupsBytesPerLine = width * h.cupsNumColors;
  h.cupsColorOrder = CUPS_ORDER_CHUNKED;
  h.cupsColorSpace = gray ? CUPS_CSPACE_SW : CUPS_CSPACE_SRGB;
  return h;
}

namespace {

// Reads the next page of a renderer into the pages. kEnd before the page's
// first message: the renderer has no more pages (noPage).
Status readPage(BandReader& in, RasterPages& pages, RenderResult& result, std::string& damaged,
                bool& noPage) {
  noPage = false;
  const SharedBands& bands = in.bands();
  render::Message m{};
  Status status = in.next(m);
  if (status == Status::kEnd) noPage = true;
  if (status != Status::kOk) return status;
  if (m.kind == render::Kind::kLeftOut) {
    ++result.leftOut;  // its turn is over
    return Status::kOk;
  }
  const uint64_t width = m.a, height = m.b, rowBytes = m.c, channels = m.d;
  if (m.kind != render::Kind::kPage || width == 0 || height == 0 ||
      (channels != 1 && channels != 3) || rowBytes < width * channels ||
      rowBytes * bands.slotRows > bands.slotBytes || height > (1u << 20)) {
    damaged = "the renderer's page is damaged";
    return Status::kError;
  }
  const bool gray = channels == 1;
  if (std::string why = pages.beginPage(
          renderedPageHeader(static_cast<unsigned>(width), static_cast<unsigned>(height), gray));
      !why.empty()) {
    result.message = why;
    return Status::kError;
  }
  ++result.pages;
  for (uint64_t y = 0; y < height && status == Status::kOk;) {
    if ((status = in.next(m)) != Status::kOk) break;
    if (m.kind != render::Kind::kBand || m.a >= bands.slots || m.b == 0 || m.b > bands.slotRows ||
        y + m.b > height) {
      damaged = "the renderer's band is damaged";
      status = Status::kError;
      break;
    }
    if (pages.canceled()) {
      status = Status::kCanceled;
      break;
    }
    in.lend(pages, static_cast<unsigned>(y), m.a, rowBytes, m.b);
    y += m.b;
  }
  if (status == Status::kEnd) {
    damaged = "the renderer's output ended inside a page";
    status = Status::kError;
  }
  pages.endPage(status == Status::kCanceled);
  return status;
}

// What Ghostscript said, for the message when it fails: its first error, or
// failing that its last line.
struct Said {
  std::mutex mutex;
  std::string firstError, lastLine;
  void add(const std::string& line) {
    const std::size_t text = line.find_first_not_of(" \t*");
    if (text == std::string::npos) return;
    std::lock_guard lock(mutex);
    lastLine = line.substr(text);
    if (firstError.empty() && lastLine.find("Error") != std::string::npos) firstError = lastLine;
  }
  std::string summary() {
    std::lock_guard lock(mutex);
    std::string said = firstError.empty() ? lastLine : firstError;
    while (!said.empty() && (said.back() == '.' || said.back() == ' ')) said.pop_back();
    return said;
  }
};

}  // namespace

RenderResult readRenderedPages(const SharedBands& bands, RasterPages& pages,
                               std::chrono::milliseconds idleLimit) {
  RenderResult result;
  BandReader in(bands, pages, idleLimit);
  pages.willLend(static_cast<unsigned>(bands.slots));
  std::string damaged;
  bool noPage = false;
  Status status;
  while ((status = readPage(in, pages, result, damaged, noPage)) == Status::kOk) {
  }
  result.canceled = status == Status::kCanceled;
  result.stalled = status == Status::kStalled;
  if (result.message.empty() && !noPage && !result.canceled) {
    result.message = !damaged.empty() ? damaged
                     : result.stalled ? "the renderer stalled"
                                      : "the renderer's output is damaged";
  }
  result.ok = noPage && result.pages > 0;
  if (result.ok) result.message.clear();
  if (noPage && result.pages == 0 && result.message.empty())
    result.message = "the renderer gave no pages";
  return result;
}

namespace {

// Where a renderer's standard error goes: to the job that holds it. A spare's
// lines wait until a job takes it (a few at most: Ghostscript starts quietly).
class LogTarget {
 public:
  using Sink = std::function<void(const std::string&)>;
  void operator()(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (sink_) {
      sink_(line);
    } else if (waiting_.size() < 100) {
      waiting_.push_back(line);
    }
  }
  void sendTo(Sink sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
    if (sink_) {
      for (const std::string& line : waiting_) sink_(line);
    }
    waiting_.clear();
  }

 private:
  std::mutex mutex_;
  Sink sink_;
  std::vector<std::string> waiting_;
};

// The renderers of a document, each with its bands; shared, as the pages may
// still read a renderer's bands when it has ended.
struct Renderers {
  std::vector<std::shared_ptr<Bands>> bands;
  std::vector<std::unique_ptr<ChildProcess>> children;
  std::shared_ptr<LogTarget> log = std::make_shared<LogTarget>();

  // Nothing more is read: the renderers are stopped and reaped.
  void stop() {
    for (auto& shared : bands) shared->hangUp();
    for (auto& child : children) child->stop();
  }
};

// Starts count renderers on the request's document, taking the pages in
// turn; a spare starts Ghostscript without it. "" when they run.
std::string startRenderers(const RenderRequest& request, unsigned count, bool spare,
                           Renderers& out) {
  const std::size_t slotBytes =
      kSlotRows * render::slotRowBytes(request.width, request.gray ? 1 : 3);
  std::vector<std::string> gs = ghostscriptArguments(request);
  if (spare) gs.resize(gs.size() - 2);  // without "-f" and the document
  for (unsigned i = 0; i < count; ++i) {
    auto shared = std::make_shared<Bands>();
    if (std::string why = shared->make(slotBytes); !why.empty()) return why;
    std::vector<std::string> args = {request.renderer};
    if (spare) args.push_back("--spare");
    for (std::string a : {std::to_string(kSlots), std::to_string(kSlotRows),
                          std::string(request.gray ? "gray" : "rgb")}) {
      args.push_back(std::move(a));
    }
    if (count == 2) args.push_back(i == 0 ? "-sPageList=odd" : "-sPageList=even");
    args.insert(args.end(), gs.begin(), gs.end());
    auto child = std::make_unique<ChildProcess>();
    if (std::string why = child->start(
            args, [log = out.log](const std::string& line) { (*log)(line); }, shared->forChild());
        !why.empty()) {
      return why;
    }
    shared->started();
    out.bands.push_back(std::move(shared));
    out.children.push_back(std::move(child));
  }
  return "";
}

// Renderers started ahead for the next document of the same kind (the same
// renderer, sheet, colours and turns): a job that finds them has Ghostscript
// started already, some 30 ms sooner. One set is kept, for the kind printed
// last. The set is never destroyed with the program: a server that stops
// kills it (ChildProcess::killAll), and the end of its sockets ends it too.
class Spares {
 public:
  struct Kind {
    std::string renderer;
    unsigned width = 0, height = 0, count = 0;
    bool gray = false;
    bool operator==(const Kind&) const = default;
  };
  // A renderer's kTaken, within a second (it waits for the document).
  static bool tookDocument(int socket) {
    pollfd p{socket, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&p, 1, 1000)) < 0 && errno == EINTR) {
    }
    render::Message m{};
    return ready > 0 && ::recv(socket, &m, sizeof m, MSG_DONTWAIT) == sizeof m &&
           m.kind == render::Kind::kTaken;
  }
  static Spares& all() {
    static Spares& spares = *new Spares;
    return spares;
  }
  // The set for this kind, told the document: false when there is none, or
  // it has gone.
  bool take(const Kind& kind, const std::string& document, Renderers& out) {
    Renderers taken;
    {
      std::lock_guard lock(mutex_);
      if (!ready_ || kind_ != kind) return false;
      ready_ = false;
      taken = std::move(renderers_);
    }
    // Each says it has the document before it is counted on: one that has
    // gone meanwhile leaves the set to be started afresh.
    bool all = true;
    for (auto& shared : taken.bands) {
      const int socket = shared->shared().socket;
      all = all && ::send(socket, document.data(), document.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
                       static_cast<ssize_t>(document.size());
    }
    for (auto& shared : taken.bands) all = all && tookDocument(shared->shared().socket);
    if (!all) {
      taken.stop();
      return false;
    }
    out = std::move(taken);
    return true;
  }
  void put(const Kind& kind, Renderers renderers) {
    Renderers old;
    {
      std::lock_guard lock(mutex_);
      if (ready_) old = std::move(renderers_);
      kind_ = kind;
      renderers_ = std::move(renderers);
      ready_ = true;
    }
    old.stop();
  }
  void drop() {
    Renderers old;
    {
      std::lock_guard lock(mutex_);
      if (!ready_) return;
      ready_ = false;
      old = std::move(renderers_);
    }
    old.stop();
  }

 private:
  std::mutex mutex_;
  bool ready_ = false;
  Kind kind_;
  Renderers renderers_;
};

}  // namespace

void dropSpareRenderers() {
  Spares::all().drop();
}

RenderResult renderPdf(const RenderRequest& request, RasterPages& pages,
                       const std::function<void(const std::string&)>& onLog) {
  RenderResult result;
  Said said;
  if (request.renderer.empty()) {
    result.message = "the renderer qvpdl-render is not installed";
    return result;
  }
  // Pages go to the renderers in turn (odd and even pages to two of them):
  // each renders its next page while the others' pages are read.
  const unsigned count = request.postscript || request.firstPage > 1 || request.lastPage > 0
                             ? 1
                             : std::clamp(request.renderers, 1u, 2u);
  // Spares are kept for whole PDF documents, whose arguments do not depend
  // on the document but for its path.
  const bool spares = request.spares && !request.postscript && count == 2;
  const Spares::Kind kind{request.renderer, request.width, request.height, count, request.gray};
  Renderers renderers;
  if (!spares || !Spares::all().take(kind, request.document, renderers)) {
    if (std::string why = startRenderers(request, count, false, renderers); !why.empty()) {
      result.message = why;
      return result;
    }
  }
  renderers.log->sendTo([&](const std::string& line) {
    if (onLog) onLog(line);
    said.add(line);
  });
  // The lines stop coming once the renderers are reaped, before this returns.
  struct Unhook {
    LogTarget& log;
    ~Unhook() { log.sendTo({}); }
  } unhook{*renderers.log};
  if (spares) {
    Renderers next;
    if (startRenderers(request, count, true, next).empty()) Spares::all().put(kind, std::move(next));
  }
  std::vector<std::shared_ptr<Bands>>& bands = renderers.bands;
  std::vector<std::unique_ptr<ChildProcess>>& children = renderers.children;
  std::vector<std::unique_ptr<BandReader>> readers;
  for (auto& shared : bands) {
    readers.push_back(std::make_unique<BandReader>(shared->shared(), pages, request.idleLimit));
    readers.back()->setOwner(shared);
  }

  pages.willLend(static_cast<unsigned>(kSlots));
  std::string damaged;
  bool noPage = false;
  Status status = Status::kOk;
  std::size_t last = 0;  // the renderer read last
  for (std::size_t page = 0; status == Status::kOk; ++page) {
    last = page % count;
    status = readPage(*readers[last], pages, result, damaged, noPage);
  }
  bool whole = noPage;
  result.canceled = status == Status::kCanceled;
  result.stalled = status == Status::kStalled;
  // The renderers take the pages in turn: where one has ended, so have the
  // others. One that still has a page means that a renderer left a page out
  // (Ghostscript leaves out a page it cannot draw at all), and that the
  // pages after it came in the wrong order.
  bool leftOut = false;
  for (std::size_t i = 0; whole && !leftOut && !result.canceled && i < count; ++i) {
    render::Message m{};
    if (i == last) continue;
    const Status end = readers[i]->next(m);
    result.canceled = end == Status::kCanceled;
    leftOut = end != Status::kEnd && !result.canceled;
  }
  whole = whole && !leftOut;

  // Where the document ended whole, the renderers' sockets have ended, and
  // so have they; a renderer whose turn did not come again has nothing left
  // but its end. Otherwise (a cancel, a stall, a refused page, a renderer cut
  // off inside a page) the others are left waiting for slots no one frees:
  // they are stopped. In either case no renderer waits on a socket this
  // process no longer reads.
  const bool early = !whole || result.canceled || result.stalled || !result.message.empty();
  for (auto& shared : bands) shared->hangUp();
  std::vector<int> ends;
  for (auto& child : children) ends.push_back(early ? child->stop() : child->wait());
  // How the renderer read last ended says why, before the others.
  int exit = ends[last];
  for (const int end : ends) {
    if (exit == 0) exit = end;
  }
  if (result.canceled || !result.message.empty()) return result;
  if (result.stalled) {
    result.message = "Ghostscript rendered nothing for " +
                     std::to_string(request.idleLimit.count() / 1000) +
                     " s; the document was stopped";
    return result;
  }
  const std::string words = said.summary();
  if (leftOut) {
    result.message =
        "Ghostscript left out a page it could not draw, and the pages after it "
        "came in the wrong order";
  } else if (exit != 0) {
    result.message = "Ghostscript could not render the document (exit status " +
                     std::to_string(exit) + (words.empty() ? ")" : "): " + words);
  } else if (!damaged.empty()) {
    result.message = damaged;
  } else if (result.pages == 0 && !words.empty()) {
    result.message = "Ghostscript rendered no page: " + words;
  } else if (!whole) {
    result.message = "Ghostscript's output ended inside a page";
  } else if (result.pages == 0) {
    result.message = "the document has no pages to print";
  } else {
    result.ok = true;
  }
  return result;
}

}  // namespace qv
