/*
 * Turns a command line and a home folder into the paths one run uses, and judges the URIs it is
 * given. scanCommandLine only collects words; controlSocketOf then picks the socket by precedence:
 * the one named, else one beside the named state file, else one beside the default state file. No
 * state is kept, so a sub-command reaches its server only if both arrive at the same path.
 */
#include "app/server_options.h"

#include <cups/cups.h>

#include <cstring>
#include <filesystem>

namespace qv {

std::string defaultStatePath(bool root, const char* home) {
  if (root) return std::string("/var/lib/") + kAppName + "/printers.state";
  // Without a home, null or empty, this gives "/tmp/.config/qvpdl-printer-app.state".
  return std::string(home && *home ? home : "/tmp") + "/.config/" + kAppName + ".state";
}

std::string controlSocketFor(std::string_view statePath) {
  std::filesystem::path path{std::string(statePath)};
  // Only the last extension is replaced, and a name without one gets it appended: "/a/state" gives
  // "/a/state.sock".
  path.replace_extension(".sock");
  return path.string();
}

CommandLine scanCommandLine(int argc, char* argv[]) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "-u" || arg == "-o") && i + 1 < argc) {
      const std::string_view value = argv[++i];
      if (arg == "-u") {
        line.uri = value;
        continue;
      }
      // -o may carry several NAME=VALUE words.
      std::size_t start = 0;
      while (start < value.size()) {
        std::size_t end = value.find(' ', start);
        if (end == std::string_view::npos) end = value.size();
        const std::string_view word = value.substr(start, end - start);
        // The offsets 11 and 15 are the lengths of the two prefixes. In "media=a4 state-file=/x"
        // the first word ends at 8, the next starts at 9 and yields "/x"; a repeated name
        // overwrites the earlier value.
        if (word.starts_with("state-file=")) line.stateFile = word.substr(11);
        if (word.starts_with("control-socket=")) line.controlSocket = word.substr(15);
        start = end + 1;
      }
    } else if (arg.size() == 2 && arg[0] == '-') {
      // Options that take a value: -d -h -j -m -n -t -v.
      if (std::strchr("dhjmntv", arg[1]) && i + 1 < argc) ++i;
    } else if (!arg.starts_with("-") && line.subcommand.empty()) {
      // The first word that is neither an option nor an option's value: "-d office server" gives
      // "server", because "office" was skipped with -d.
      line.subcommand = arg;
    }
  }
  return line;
}

bool isSystemUri(std::string_view uri) {
  char scheme[32], userpass[256], host[256], resource[1024];
  int port = 0;
  const std::string text(uri);
  if (text.empty() || httpSeparateURI(HTTP_URI_CODING_ALL, text.c_str(), scheme, sizeof scheme,
                                      userpass, sizeof userpass, host, sizeof host, &port, resource,
                                      sizeof resource) < HTTP_URI_STATUS_OK) {
    return false;
  }
  return std::strcmp(resource, "/ipp/system") == 0 || std::strcmp(resource, "/") == 0;
}

std::string controlSocketOf(const CommandLine& line, bool root, const char* home) {
  if (!line.controlSocket.empty()) return line.controlSocket;
  return controlSocketFor(line.stateFile.empty() ? defaultStatePath(root, home) : line.stateFile);
}

std::string fileDeviceProblem(std::string_view uri, std::string_view folder) {
  char scheme[32], userpass[256], host[256], resource[1024];
  int port = 0;
  const std::string text(uri);
  // Percent escapes are decoded here, so an encoded ".." is already plain when the path is
  // resolved below.
  if (httpSeparateURI(HTTP_URI_CODING_ALL, text.c_str(), scheme, sizeof scheme, userpass,
                      sizeof userpass, host, sizeof host, &port, resource,
                      sizeof resource) < HTTP_URI_STATUS_OK ||
      std::strcmp(scheme, "file") != 0) {
    return "it is not a file: URI";
  }
  if (folder.empty())
    return "no folder is open to file: devices (server option file-device-folder)";
  std::error_code error;
  // The weak form accepts a path whose last parts do not exist yet, as for an output file still to
  // be created.
  const std::filesystem::path place = std::filesystem::weakly_canonical(resource, error);
  if (error || !place.is_absolute()) return "its path cannot be resolved";
  const std::filesystem::path allowed =
      std::filesystem::weakly_canonical(std::filesystem::path(std::string(folder)), error);
  if (error) return "the folder for file: devices cannot be resolved";
  // Inside means below the folder, component by component.
  auto a = allowed.begin();
  auto p = place.begin();
  // With the folder /srv/out, /srv/output/x fails at "out" against "output", where a plain prefix
  // test would let it pass. The empty test stops at the empty last component that a trailing slash
  // leaves.
  for (; a != allowed.end() && !a->empty(); ++a, ++p) {
    if (p == place.end() || *a != *p) {
      return "file: devices may only write inside " + allowed.string();
    }
  }
  return "";
}

}  // namespace qv
