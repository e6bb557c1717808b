#pragma once
// What the printer application's command line says about where its server
// lives: the state file, the control socket derived from it, the one folder
// that file: devices may write into. Nothing here knows the printing
// framework, so that the rules can be tested on their own.
#include <string>
#include <string_view>

namespace qv {

constexpr const char* kAppName = "qvpdl-printer-app";

// The state file a server keeps when none is named: the service's own when
// run as root, so that root's sub-commands reach the service without options,
// else one in the user's configuration folder.
std::string defaultStatePath(bool root, const char* home);

// Each server listens for its own sub-commands on a socket named after its
// state file ("printers.state" gives "printers.sock" beside it), so that two
// servers on one machine never share one.
std::string controlSocketFor(std::string_view statePath);

// The longest path a local socket takes.
constexpr std::size_t kSocketPathMax = 107;

// What the command line of one run names, read before the framework parses it.
struct CommandLine {
  std::string subcommand;     // "server", "printers", ...; "" for none
  std::string uri;            // -u URI
  std::string stateFile;      // -o state-file=PATH
  std::string controlSocket;  // -o control-socket=PATH
};
CommandLine scanCommandLine(int argc, char* argv[]);

// The URI names the server itself (its path is /ipp/system or empty), not one
// of its printers.
bool isSystemUri(std::string_view uri);

// The control socket a run talks to or listens on.
std::string controlSocketOf(const CommandLine& line, bool root, const char* home);

// A file: device URI names a place inside the folder that file devices may
// write into ("" for none allowed): "" when it does, else why not. Relative
// parts and symbolic links are resolved before the check.
std::string fileDeviceProblem(std::string_view uri, std::string_view folder);

}  // namespace qv
