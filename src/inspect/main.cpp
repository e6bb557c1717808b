// qvpdl-inspect: checks a printer job, and shows what it holds as a summary,
// a disassembly, JSON or pictures of its pages.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "inspect/job_reader.h"
#include "inspect/png_writer.h"
#include "inspect/preview.h"
#include "inspect/summary.h"

namespace {

constexpr const char* kUsage =
    "usage: qvpdl-inspect [--dump | --json] [--png PREFIX [--dpi N] [--planes] [--raw]] [FILE]\n"
    "  checks the printer job in FILE (standard input without FILE or with \"-\")\n"
    "  --dump          one line per operator with its offset and attributes\n"
    "  --json          the summary as JSON\n"
    "  --png PREFIX    a picture of every page as the sheet reads it (a turned page\n"
    "                  turned back): PREFIX-1.png, PREFIX-2.png, ...\n"
    "  --dpi N         resolution of the pictures, 1 to 600 (default 150)\n"
    "  --planes        with --png, also every plane at full resolution: PREFIX-1-c.png, ...\n"
    "  --raw           with --png, the rows in stream order: a turned page upside down\n"
    "exit status: 0 valid job, 1 damaged job, 2 usage error or unreadable file,\n"
    "  3 cancelled job (whole up to where a cancel cut it, then the cancel's ending)\n";

struct Options {
  bool dump = false;
  bool json = false;
  std::string prefix;  // of the pictures; empty for none
  unsigned dpi = 150;
  bool dpiGiven = false;
  bool planes = false;
  bool raw = false;  // pictures in stream order
  bool havePath = false;
  std::string path;  // "-" for standard input too
};

int usageError(const std::string& what) {
  std::fprintf(stderr, "qvpdl-inspect: %s\n%s", what.c_str(), kUsage);
  return 2;
}

bool parseDpi(const std::string& value, unsigned& dpi) {
  char* end = nullptr;
  errno = 0;
  const unsigned long n = std::strtoul(value.c_str(), &end, 10);
  if (value.empty() || !std::isdigit(static_cast<unsigned char>(value[0])) || *end != '\0' ||
      errno != 0 || n < 1 || n > qv::kJobDpi) {
    return false;
  }
  dpi = static_cast<unsigned>(n);
  return true;
}

// Reads the command line into options. Returns the exit status when the
// program ends here (help, or a usage error), nothing when it goes on.
std::optional<int> parseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dump") {
      o.dump = true;
    } else if (arg == "--json") {
      o.json = true;
    } else if (arg == "--planes") {
      o.planes = true;
    } else if (arg == "--raw") {
      o.raw = true;
    } else if (arg == "--png" || arg == "--dpi") {
      if (i + 1 >= argc) return usageError(arg + " needs a value");
      const std::string value = argv[++i];
      if (arg == "--png") {
        if (value.empty()) return usageError("--png needs a prefix");
        o.prefix = value;
      } else {
        if (!parseDpi(value, o.dpi)) return usageError("--dpi takes a number from 1 to 600");
        o.dpiGiven = true;
      }
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usageError("unknown option " + arg);
    } else if (o.havePath) {
      return usageError("more than one input file");
    } else {
      o.path = arg;
      o.havePath = true;
    }
  }
  if (o.dump && o.json) return usageError("--dump and --json exclude each other");
  if ((o.planes || o.dpiGiven || o.raw) && o.prefix.empty()) {
    return usageError("--planes, --dpi and --raw need --png");
  }
  return std::nullopt;
}

bool readAll(std::FILE* in, std::vector<uint8_t>& data) {
  uint8_t chunk[65536];
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, in);
    data.insert(data.end(), chunk, chunk + n);
    if (n < sizeof chunk) return !std::ferror(in);
  }
}

// Reads the whole job from its file or standard input; on failure says why.
bool readJob(const Options& o, std::vector<uint8_t>& job) {
  const std::string& path = o.path;
  if (!o.havePath || path == "-") {
    if (readAll(stdin, job)) return true;
    std::fprintf(stderr, "qvpdl-inspect: cannot read standard input: %s\n", std::strerror(errno));
    return false;
  }
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    std::fprintf(stderr, "qvpdl-inspect: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  const bool ok = readAll(in, job);
  const int readErrno = errno;
  std::fclose(in);
  if (!ok) {
    std::fprintf(stderr, "qvpdl-inspect: cannot read %s: %s\n", path.c_str(),
                 std::strerror(readErrno));
  }
  return ok;
}

// Writes the pictures of each page as it ends; the first file that cannot be
// written stops them and is reported once the job is read. Each picture goes
// to its file row by row as it is drawn.
class PagePictures {
 public:
  explicit PagePictures(const Options& o) : options_(o) {}

  void page(const qv::PageInfo& page) {
    ++pageNumber_;
    if (!error_.empty()) return;
    const std::string base = options_.prefix + "-" + std::to_string(pageNumber_);
    const qv::PictureSize size = qv::pageSize(page, options_.dpi);
    if (size.empty()) {
      std::fprintf(stderr, "qvpdl-inspect: page %d has no image to picture\n", pageNumber_);
      return;
    }
    const qv::PageView view = options_.raw ? qv::PageView::kStream : qv::PageView::kSheet;
    qv::PngWriter png(base + ".png", size);
    if (!write(base + ".png", png, qv::drawPage(page, options_.dpi, png, view))) return;
    if (!options_.planes) return;
    for (int n : {qv::kPlaneC, qv::kPlaneM, qv::kPlaneY, qv::kPlaneK}) {
      const char letter = static_cast<char>(std::tolower(qv::planeLetter(n)));
      const std::string file = base + "-" + letter + ".png";
      const qv::PlaneImage& plane = page.planes[n];
      qv::PngWriter planePng(file, qv::planeSize(plane, page.imageRows));
      const bool turned = !options_.raw && page.turned();
      if (!write(file, planePng, qv::drawPlane(plane, page.imageRows, planePng, turned))) return;
    }
  }

  const std::string& error() const { return error_; }

 private:
  // Ends the file; a failure, of the drawing or the file, is kept.
  bool write(const std::string& file, qv::PngWriter& png, bool drawn) {
    std::string why;
    if (png.finish(why) && drawn) return true;
    error_ = file + ": " + why;
    return false;
  }

  const Options& options_;
  int pageNumber_ = 0;
  std::string error_;  // "FILE: why"
};

// The summary or the JSON, made a page at a time as pages end and kept until
// the verdict. Past kKeptBytes of text it is no longer kept: the job is read
// again to print each page as it ends, so that a job of any page count is
// reported in the memory of one page.
class Report {
 public:
  static constexpr std::size_t kKeptBytes = std::size_t{4} << 20;

  explicit Report(const Options& o) : json_(o.json) {}

  void page(const qv::PageInfo& page) {
    ++pages_;
    if (!keeping_) return;
    text_ += piece(page, pages_);
    if (text_.size() > kKeptBytes) {
      keeping_ = false;
      std::string().swap(text_);
    }
  }

  // Prints the report of the valid or cancelled job; false, with the error,
  // when reading it again fails.
  bool print(std::span<const uint8_t> job, const qv::JobInfo& info, qv::InspectError& error) const {
    std::fputs((json_ ? qv::jsonHead(info) : qv::summaryHead(info, pages_)).c_str(), stdout);
    if (keeping_) {
      std::fputs(text_.c_str(), stdout);
    } else {
      qv::InspectOptions again;
      again.keepPlanes = false;
      again.keepPages = false;
      again.onPagePlanes = false;
      std::size_t number = 0;
      again.onPage = [&](const qv::PageInfo& page) {
        std::fputs(piece(page, ++number).c_str(), stdout);
      };
      qv::JobInfo read;
      if (!qv::inspectJob(job, read, error, again) && !read.cancelled) return false;
    }
    if (json_) std::fputs(qv::jsonTail(pages_).c_str(), stdout);
    return true;
  }

 private:
  std::string piece(const qv::PageInfo& page, std::size_t number) const {
    return json_ ? qv::jsonPage(page, number) : qv::summaryPage(page, number);
  }

  bool json_;
  std::size_t pages_ = 0;
  bool keeping_ = true;
  std::string text_;  // of the pages so far, while kept
};

// The verdict and the report, once the job is read; returns the exit status.
int finish(const Options& o, std::span<const uint8_t> job, bool valid, const qv::JobInfo& info,
           qv::InspectError& error, const std::string& pictureError, const Report& report) {
  std::fflush(stdout);
  if (!pictureError.empty()) {
    std::fprintf(stderr, "qvpdl-inspect: cannot write %s\n", pictureError.c_str());
    return 2;
  }
  bool cancelled = !valid && info.cancelled;
  if ((valid || cancelled) && !o.dump && !report.print(job, info, error)) valid = cancelled = false;
  if (cancelled) {
    std::fprintf(stderr, "offset %zu: the job was cancelled %s; it is whole up to there\n",
                 info.cancelledAt, qv::cancelledWhere(info).c_str());
    return 3;
  }
  if (!valid) {
    std::fprintf(stderr, "offset %zu: %s\n", error.offset, error.what.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (const std::optional<int> status = parseOptions(argc, argv, o)) return *status;
  std::vector<uint8_t> job;
  if (!readJob(o, job)) return 2;

  qv::InspectOptions options;
  if (o.dump) {
    options.onDump = [](std::size_t offset, std::string_view line) {
      std::printf("%8zu  %.*s\n", offset, static_cast<int>(line.size()), line.data());
    };
  }
  // Neither the planes nor the pages outlive a page: the report takes each
  // page's figures as it ends, the pictures its planes.
  options.keepPlanes = false;
  options.keepPages = false;
  options.onPagePlanes = !o.prefix.empty();
  PagePictures pictures(o);
  Report report(o);
  if (!o.prefix.empty() || !o.dump) {
    options.onPage = [&](const qv::PageInfo& page) {
      if (!o.prefix.empty()) pictures.page(page);
      if (!o.dump) report.page(page);
    };
  }
  qv::JobInfo info;
  qv::InspectError error;
  const bool valid = qv::inspectJob(job, info, error, options);
  return finish(o, job, valid, info, error, pictures.error(), report);
}
