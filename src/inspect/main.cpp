// qvpdl-inspect: checks a printer job, and shows what it holds as a summary,
// a disassembly, JSON or pictures of its pages.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "inspect/job_reader.h"
#include "inspect/preview.h"
#include "inspect/summary.h"

namespace {

constexpr const char* kUsage =
    "usage: qvpdl-inspect [--dump | --json] [--png PREFIX [--dpi N] [--planes]] [FILE]\n"
    "  checks the printer job in FILE (standard input without FILE or with \"-\")\n"
    "  --dump          one line per operator with its offset and attributes\n"
    "  --json          the summary as JSON\n"
    "  --png PREFIX    a picture of every page as printed: PREFIX-1.png, PREFIX-2.png, ...\n"
    "  --dpi N         resolution of the pictures, 1 to 600 (default 150)\n"
    "  --planes        with --png, also every plane at full resolution: PREFIX-1-c.png, ...\n"
    "exit status: 0 valid job, 1 invalid job, 2 usage error or unreadable file\n";

int usageError(const std::string& what) {
  std::fprintf(stderr, "qvpdl-inspect: %s\n%s", what.c_str(), kUsage);
  return 2;
}

bool readAll(std::FILE* in, std::vector<uint8_t>& data) {
  uint8_t chunk[65536];
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, in);
    data.insert(data.end(), chunk, chunk + n);
    if (n < sizeof chunk) return !std::ferror(in);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool dumpMode = false, jsonMode = false, planes = false, dpiGiven = false;
  unsigned dpi = 150;
  std::string prefix, path;
  bool havePath = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dump") {
      dumpMode = true;
    } else if (arg == "--json") {
      jsonMode = true;
    } else if (arg == "--planes") {
      planes = true;
    } else if (arg == "--png" || arg == "--dpi") {
      if (i + 1 >= argc) return usageError(arg + " needs a value");
      const std::string value = argv[++i];
      if (arg == "--png") {
        if (value.empty()) return usageError("--png needs a prefix");
        prefix = value;
      } else {
        char* end = nullptr;
        errno = 0;
        const unsigned long n = std::strtoul(value.c_str(), &end, 10);
        if (value.empty() || !std::isdigit(static_cast<unsigned char>(value[0])) || *end != '\0' ||
            errno != 0 || n < 1 || n > qv::kJobDpi) {
          return usageError("--dpi takes a number from 1 to 600");
        }
        dpi = static_cast<unsigned>(n);
        dpiGiven = true;
      }
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usageError("unknown option " + arg);
    } else if (havePath) {
      return usageError("more than one input file");
    } else {
      path = arg;
      havePath = true;
    }
  }
  if (dumpMode && jsonMode) return usageError("--dump and --json exclude each other");
  if ((planes || dpiGiven) && prefix.empty()) return usageError("--planes and --dpi need --png");

  std::vector<uint8_t> job;
  if (!havePath || path == "-") {
    if (!readAll(stdin, job)) {
      std::fprintf(stderr, "qvpdl-inspect: cannot read standard input: %s\n", std::strerror(errno));
      return 2;
    }
  } else {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) {
      std::fprintf(stderr, "qvpdl-inspect: cannot open %s: %s\n", path.c_str(),
                   std::strerror(errno));
      return 2;
    }
    const bool ok = readAll(in, job);
    const int readErrno = errno;
    std::fclose(in);
    if (!ok) {
      std::fprintf(stderr, "qvpdl-inspect: cannot read %s: %s\n", path.c_str(),
                   std::strerror(readErrno));
      return 2;
    }
  }

  qv::InspectOptions options;
  if (dumpMode) {
    options.onDump = [](std::size_t offset, std::string_view line) {
      std::printf("%8zu  %.*s\n", offset, static_cast<int>(line.size()), line.data());
    };
  }
  std::string pngError;
  if (!prefix.empty()) {
    options.keepPlanes = false;  // each page is pictured when it ends
    options.onPage = [&, pageNumber = 0](const qv::PageInfo& page) mutable {
      ++pageNumber;
      if (!pngError.empty()) return;
      const std::string base = prefix + "-" + std::to_string(pageNumber);
      const qv::Picture picture = qv::renderPage(page, dpi);
      if (picture.width == 0) {
        std::fprintf(stderr, "qvpdl-inspect: page %d has no image to picture\n", pageNumber);
        return;
      }
      std::string why;
      if (!qv::writePng(base + ".png", picture, why)) {
        pngError = base + ".png: " + why;
        return;
      }
      if (!planes) return;
      for (int n : {qv::kPlaneC, qv::kPlaneM, qv::kPlaneY, qv::kPlaneK}) {
        const char letter = static_cast<char>(std::tolower(qv::planeLetter(n)));
        const std::string file = base + "-" + letter + ".png";
        if (!qv::writePng(file, qv::renderPlane(page.planes[n], page.imageRows), why)) {
          pngError = file + ": " + why;
          return;
        }
      }
    };
  }

  qv::JobInfo info;
  qv::InspectError error;
  const bool valid = qv::inspectJob(job, info, error, options);
  std::fflush(stdout);
  if (!pngError.empty()) {
    std::fprintf(stderr, "qvpdl-inspect: cannot write %s\n", pngError.c_str());
    return 2;
  }
  if (!valid) {
    std::fprintf(stderr, "offset %zu: %s\n", error.offset, error.what.c_str());
    return 1;
  }
  if (jsonMode) {
    std::fputs(qv::formatJson(info).c_str(), stdout);
  } else if (!dumpMode) {
    std::fputs(qv::formatSummary(info).c_str(), stdout);
  }
  return 0;
}
