// qvpdl-render: Ghostscript, as a library, rendering a PDF or PostScript
// document band by band into the memory the printer application shares with
// it (see render_protocol.h). Ghostscript's own display device asks this
// program for each band's memory, so that a page's pixels are written once,
// where the application reads them, instead of through a pipe.
//
//   qvpdl-render SLOTS SLOT-ROWS gray|rgb GHOSTSCRIPT-ARGUMENTS...
//
// with the socket on descriptor 3 and the memory on descriptor 4. Exit status
// 0 when Ghostscript rendered the document, 1 when it did not, 2 when this
// program could not start.
// Ghostscript's display header uses size_t without including its header.
#include <cstddef>
using std::size_t;
#include <ghostscript/gdevdsp.h>
#include <ghostscript/iapi.h>
#include <ghostscript/ierrors.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/render_protocol.h"

namespace {

using qv::render::Kind;
using qv::render::Message;

struct Bands {
  uint8_t* memory = nullptr;
  std::size_t slotBytes = 0;
  uint32_t slotRows = 0;
  std::vector<uint32_t> free;  // slots the application has given back
  int width = 0, height = 0, raster = 0;
  unsigned channels = 3;
  int nextRow = 0;    // of the page: the first row not yet asked for
  long pending = -1;  // the slot Ghostscript is filling, or -1
  uint32_t pendingRows = 0;
};
Bands bands;

bool send(const Message& m) {
  for (;;) {
    if (::send(qv::render::kSocketFd, &m, sizeof m, MSG_NOSIGNAL) == sizeof m) return true;
    if (errno != EINTR) return false;
  }
}

// A slot to fill: one given back, or the next to come back.
long takeSlot() {
  while (bands.free.empty()) {
    qv::render::Freed f{};
    const ssize_t n = ::recv(qv::render::kSocketFd, &f, sizeof f, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n != sizeof f) return -1;  // the application has gone
    bands.free.push_back(f.slot);
  }
  const uint32_t slot = bands.free.back();
  bands.free.pop_back();
  return slot;
}

int onOpen(void*, void*) {
  return 0;
}
int onPreclose(void*, void*) {
  return 0;
}
int onClose(void*, void*) {
  return 0;
}
int onPresize(void*, void*, int width, int height, int raster, unsigned) {
  if (width <= 0 || height <= 0 || raster <= 0 ||
      static_cast<std::size_t>(raster) * bands.slotRows > bands.slotBytes) {
    std::fprintf(stderr, "qvpdl-render: a page of %dx%d does not fit the bands\n", width, height);
    return gs_error_rangecheck;
  }
  bands.width = width;
  bands.height = height;
  bands.raster = raster;
  return 0;
}
int onSize(void*, void*, int, int, int, unsigned, unsigned char*) {
  return 0;
}
int onSync(void*, void*) {
  return 0;
}
int onPage(void*, void*, int, int) {
  return 0;
}
// No memory for a whole page: the device renders in bands, asking for each.
void* onMemalloc(void*, void*, std::size_t) {
  return nullptr;
}
int onMemfree(void*, void*, void*) {
  return 0;
}

// Every request means the band before it is done. The page's last band done,
// a request of no rows ends the page.
int onRectangle(void*, void*, void** memory, int* ox, int* oy, int* raster, int* planeRaster,
                int* x, int* y, int* w, int* h) {
  *w = *h = 0;
  if (bands.pending >= 0) {
    if (!send({Kind::kBand, static_cast<uint32_t>(bands.pending), bands.pendingRows, 0, 0}))
      return gs_error_ioerror;
    bands.pending = -1;
  }
  if (bands.nextRow >= bands.height) {
    bands.nextRow = 0;
    return 0;
  }
  if (bands.nextRow == 0 &&
      !send({Kind::kPage, static_cast<uint32_t>(bands.width), static_cast<uint32_t>(bands.height),
             static_cast<uint32_t>(bands.raster), bands.channels})) {
    return gs_error_ioerror;
  }
  const long slot = takeSlot();
  if (slot < 0) return gs_error_ioerror;
  const int rows = std::min<int>(static_cast<int>(bands.slotRows), bands.height - bands.nextRow);
  *memory = bands.memory + static_cast<std::size_t>(slot) * bands.slotBytes;
  *ox = 0;
  *oy = bands.nextRow;
  *raster = bands.raster;
  *planeRaster = 0;
  *x = 0;
  *y = bands.nextRow;
  *w = bands.width;
  *h = rows;
  bands.pending = slot;
  bands.pendingRows = static_cast<uint32_t>(rows);
  bands.nextRow += rows;
  return 0;
}

display_callback callbacks = {
    sizeof(display_callback),
    DISPLAY_VERSION_MAJOR,
    DISPLAY_VERSION_MINOR,
    onOpen,
    onPreclose,
    onClose,
    onPresize,
    onSize,
    onSync,
    onPage,
    nullptr,  // update
    onMemalloc,
    onMemfree,
    nullptr,  // separation
    nullptr,  // band height: Ghostscript's own
    onRectangle,
};

// Ghostscript's messages go on to standard error. The one it gives for a
// page it cannot draw at all, which it leaves out, also goes to the
// application, in that page's place among the pages.
constexpr std::string_view kLeftOutWords = "page will be missing in the output";
std::string said;  // the end of the messages, where those words may begin

int onMessage(void*, const char* text, int length) {
  if (length <= 0) return 0;
  for (const char* p = text; p < text + length;) {
    const ssize_t n = ::write(STDERR_FILENO, p, static_cast<std::size_t>(text + length - p));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
  }
  said.append(text, static_cast<std::size_t>(length));
  for (std::size_t at; (at = said.find(kLeftOutWords)) != std::string::npos;) {
    said.erase(0, at + kLeftOutWords.size());
    if (!send({Kind::kLeftOut, 0, 0, 0, 0})) return -1;
  }
  if (said.size() > kLeftOutWords.size()) said.erase(0, said.size() - kLeftOutWords.size());
  return length;
}

int callout(void*, void*, const char* device, int id, int, void* data) {
  if (device && std::strcmp(device, "display") == 0 && id == DISPLAY_CALLOUT_GET_CALLBACK) {
    auto* get = static_cast<gs_display_get_callback_t*>(data);
    get->callback = &callbacks;
    get->caller_handle = nullptr;
    return 0;
  }
  return -1;
}

}  // namespace

// A spare's document: the path the application sends as the first packet on
// the socket, or "" when the application has gone (the spare is not needed).
std::string awaitDocument() {
  char path[PATH_MAX + 1];
  for (;;) {
    msghdr m{};
    iovec v{path, sizeof path};
    m.msg_iov = &v;
    m.msg_iovlen = 1;
    const ssize_t n = ::recvmsg(qv::render::kSocketFd, &m, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || (m.msg_flags & MSG_TRUNC) || static_cast<std::size_t>(n) > PATH_MAX) return "";
    const std::string document(path, static_cast<std::size_t>(n));
    return document.find('\0') == std::string::npos ? document : "";
  }
}

int main(int argc, char** argv) {
  // A spare starts Ghostscript before there is a document, so that a job
  // finds it ready; it is told the document's path once a job takes it.
  const bool spare = argc > 1 && std::strcmp(argv[1], "--spare") == 0;
  if (spare) {
    ::prctl(PR_SET_NAME, "qvpdl-spare");
    --argc;
    ++argv;
  }
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: qvpdl-render [--spare] SLOTS SLOT-ROWS gray|rgb GHOSTSCRIPT-ARGUMENTS...\n");
    return 2;
  }
  const long slots = std::strtol(argv[1], nullptr, 10);
  const long slotRows = std::strtol(argv[2], nullptr, 10);
  const bool gray = std::strcmp(argv[3], "gray") == 0;
  struct stat memory {};
  if (slots <= 0 || slots > 64 || slotRows <= 0 || slotRows > 4096 ||
      ::fstat(qv::render::kMemoryFd, &memory) != 0 || memory.st_size <= 0) {
    std::fprintf(stderr, "qvpdl-render: no bands to render into\n");
    return 2;
  }
  void* mapped = ::mmap(nullptr, static_cast<std::size_t>(memory.st_size), PROT_READ | PROT_WRITE,
                        MAP_SHARED, qv::render::kMemoryFd, 0);
  if (mapped == MAP_FAILED) {
    std::fprintf(stderr, "qvpdl-render: cannot map the bands: %s\n", std::strerror(errno));
    return 2;
  }
  bands.memory = static_cast<uint8_t*>(mapped);
  bands.slotRows = static_cast<uint32_t>(slotRows);
  bands.slotBytes = static_cast<std::size_t>(memory.st_size) / static_cast<std::size_t>(slots);
  bands.channels = gray ? 1 : 3;
  for (long s = slots - 1; s >= 0; --s) bands.free.push_back(static_cast<uint32_t>(s));

  unsigned format = gray ? DISPLAY_COLORS_GRAY : DISPLAY_COLORS_RGB;
  for (unsigned flag :
       {unsigned{DISPLAY_ALPHA_NONE}, unsigned{DISPLAY_DEPTH_8}, unsigned{DISPLAY_BIGENDIAN},
        unsigned{DISPLAY_TOPFIRST}, unsigned{DISPLAY_CHUNKY}}) {
    format |= flag;
  }
  std::vector<std::string> args = {"gs", "-sDEVICE=display",
                                   "-dDisplayFormat=" + std::to_string(format)};
  for (int i = 4; i < argc; ++i) args.emplace_back(argv[i]);
  std::vector<char*> pointers;
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);

  // The instance pointer is read on the way in: it must start null.
  void* gs = nullptr;
  if (gsapi_new_instance(&gs, nullptr) < 0) {
    std::fprintf(stderr, "qvpdl-render: Ghostscript could not start\n");
    return 2;
  }
  gsapi_register_callout(gs, callout, nullptr);
  gsapi_set_stdio_with_handle(gs, nullptr, onMessage, onMessage, nullptr);
  gsapi_set_arg_encoding(gs, GS_ARG_ENCODING_UTF8);
  int code = gsapi_init_with_args(gs, static_cast<int>(pointers.size() - 1), pointers.data());
  if (spare && code == 0) {
    const std::string document = awaitDocument();
    if (document.empty() || !send({Kind::kTaken, 0, 0, 0, 0})) std::_Exit(0);
    ::prctl(PR_SET_NAME, "qvpdl-render");
    // Ghostscript reads the one file, as one named on its command line.
    int exitCode = 0;
    code = gsapi_add_control_path(gs, GS_PERMIT_FILE_READING, document.c_str());
    if (code == 0) code = gsapi_run_file(gs, document.c_str(), 0, &exitCode);
  }
  // Every band has gone to the application, and Ghostscript's temporary files
  // were removed as soon as it made them: the process ends here, without the
  // milliseconds Ghostscript's own ending and freeing of its memory take,
  // which the job would wait for.
  std::fflush(stderr);
  std::_Exit(code == 0 || code == gs_error_Quit ? 0 : 1);
}
