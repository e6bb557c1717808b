/*
 * Reads a state file whole, rewrites its job lines for a restart and swaps the result in by
 * rename. prepareRestart drives this: restartJobLines hands each job line to jobLine, which parses
 * it as CUPS options, changes its fields and writes it anew. The counters raised on the way decide
 * whether replaceFile runs at all. Nothing else may write the file meanwhile, as a change made
 * between the read and the rename would be lost.
 */
#include "app/state_file.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "fd_io.h"

namespace qv {
namespace {

// Job states and reasons as the framework writes them (IPP's numbers and its
// reason bits).
constexpr int kPending = 3;
constexpr int kProcessing = 5;
constexpr int kStopped = 6;
constexpr int kAborted = 8;
constexpr long kAbortedBySystem = 0x1;

// A value written back as the framework writes them: quoted, with backslash
// before a quote or a backslash.
std::string quoted(const char* value) {
  std::string out = "\"";
  for (const char* p = value; *p; ++p) {
    if (*p == '\\' || *p == '"') out += '\\';
    out += *p;
  }
  return out + '"';
}

// A null or empty path counts as missing, so a job line without a filename field is treated as one
// whose document is gone.
bool exists(const char* path) {
  struct stat info;
  return path && *path && ::stat(path, &info) == 0;
}

std::string jobLine(const char* options, std::time_t now, RestartJobs& counts) {
  cups_option_t* parsed = nullptr;
  const int n = cupsParseOptions(options, 0, &parsed);
  const char* stateText = cupsGetOption("state", n, parsed);
  // A line without a state is taken as waiting, so it too needs its document.
  const int state = stateText ? std::atoi(stateText) : kPending;
  std::vector<std::pair<std::string, std::string>> fields;
  // The fields are copied because the parsed options are freed before the line is built; until
  // then, lookups in them still see the old values.
  for (int i = 0; i < n; ++i) fields.emplace_back(parsed[i].name, parsed[i].value);
  const bool active = state == kPending || state == kProcessing || state == kStopped;
  // A held job (4) is aborted when its document is missing, but otherwise matches neither branch
  // below and stays held.
  const bool held = state == 4;
  if (active || held) {
    const bool documentThere = exists(cupsGetOption("filename", n, parsed));
    auto set = [&](const std::string& name, const std::string& value) {
      for (auto& [k, v] : fields) {
        if (k == name) {
          v = value;
          return;
        }
      }
      fields.emplace_back(name, value);
    };
    if (!documentThere) {
      long reasons = 0;
      // Reasons already recorded are kept: 4 becomes 4 | 1 = 5.
      if (const char* r = cupsGetOption("state_reasons", n, parsed)) reasons = std::atol(r);
      set("state", std::to_string(kAborted));
      set("state_reasons", std::to_string(reasons | kAbortedBySystem));
      set("completed", std::to_string(static_cast<long long>(now)));
      ++counts.lost;
    } else if (state == kProcessing || state == kStopped) {
      set("state", std::to_string(kPending));
      // These fields are removed rather than reset, so that the requeued job no longer carries
      // them.
      std::erase_if(fields, [](const auto& f) {
        return f.first == "processing" || f.first == "imcompleted";
      });
      ++counts.requeued;
    }
  }
  cupsFreeOptions(n, parsed);
  std::string line = "Job";
  for (const auto& [k, v] : fields) line += " " + k + "=" + quoted(v.c_str());
  return line;
}

}  // namespace

std::string replaceFile(const std::string& path, const std::string& text) {
  // It must lie in the same folder, since a rename cannot cross file systems.
  const std::string temporary = path + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return temporary + ": " + std::strerror(errno);
  // The data is flushed before the rename; otherwise a crash could leave the final name on a file
  // whose contents never reached the disk.
  const bool written = writeAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
  // Saved at once, because the close below may overwrite errno.
  const int error = errno;
  if (::close(fd) != 0 || !written) {
    ::unlink(temporary.c_str());
    return temporary + ": " + std::strerror(written ? errno : error);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    // The message is built before the unlink, which may change errno.
    const std::string why = path + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return why;
  }
  return "";
}

std::string restartJobLines(const std::string& text, std::time_t now, RestartJobs& counts) {
  std::istringstream in(text);
  std::string out, line;
  while (std::getline(in, line)) {
    // The offset 4 skips "Job ". getline drops the line end, so one is added back, even after a
    // last line that had none.
    out += line.starts_with("Job ") ? jobLine(line.c_str() + 4, now, counts) : line;
    out += '\n';
  }
  return out;
}

RestartJobs prepareRestart(const std::string& path, std::time_t now) {
  RestartJobs counts;
  std::ifstream file(path, std::ios::binary);
  if (!file) return counts;  // a first start
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) {
    counts.error = path + ": " + std::strerror(errno);
    return counts;
  }
  const std::string updated = restartJobLines(text.str(), now, counts);
  // With no job changed, the file is not touched. If the replacement fails, the counts stay set
  // beside the error.
  if (counts.requeued + counts.lost > 0) counts.error = replaceFile(path, updated);
  return counts;
}

std::string folderWritable(const std::string& folder) {
  std::string probe = folder + "/.write-test-XXXXXX";
  // mkstemp writes the name it chose into probe, which the unlink then uses. Creating a file also
  // finds a read-only file system, which permission bits would not show.
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return folder + ": " + std::strerror(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return "";
}

}  // namespace qv
