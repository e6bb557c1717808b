// The program and its server: papplMainloop's sub-commands, and the system it
// runs, listening where it is told, keeping its state and spool where it is
// told, and stopping within moments on SIGTERM with every job it holds kept.
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/child_process.h"
#include "app/pappl_adapter.h"
#include "app/server_options.h"
#include "app/state_file.h"

#ifndef QV_VERSION
#define QV_VERSION "1.0"
#endif

namespace qv::app {
namespace {

constexpr const char* kProgram = kAppName;

void usage(void*) {
  std::printf(
      "Usage: %s SUB-COMMAND [OPTIONS] [FILES]\n"
      "Driverless IPP Everywhere printing for the QV-C, QV-L and QV-M printers.\n"
      "\n"
      "Sub-commands: add, autoadd, cancel, default, delete, devices, drivers, jobs,\n"
      "  modify, options, password, pause, printers, resume, server, shutdown, status,\n"
      "  submit.\n"
      "\n"
      "Options:\n"
      "  -d PRINTER       the printer (add, cancel, jobs, modify, submit, ...)\n"
      "  -m DRIVER        the driver of a printer: qvc510, qvc520, qvl410, qvl420,\n"
      "                   qvl430, qvm610, qvm620, qvm630 or qvm640 (add, modify)\n"
      "  -v DEVICE-URI    the printer's device: socket://HOST, usb://..., file:///PATH\n"
      "  -u URI           the server or printer to talk to: ipp://HOST:PORT/...\n"
      "                   (without it: the server of the default state file, through\n"
      "                   its control socket)\n"
      "  -j JOB-ID        a job (cancel)\n"
      "  -o NAME=VALUE    an option (add, modify, server, submit)\n"
      "\n"
      "Server options (server -o NAME=VALUE):\n"
      "  server-port=PORT          port to listen on (default: chosen by the server)\n"
      "  listen-hostname=NAME      address to listen on, * for every one (default localhost)\n"
      "  state-file=PATH           where printers and settings are kept across restarts\n"
      "  control-socket=PATH       the sub-commands' socket (default: the state file's\n"
      "                            path ending in .sock)\n"
      "  spool-directory=PATH      where jobs are kept while they print\n"
      "  file-device-folder=PATH   the one folder file: devices may write into\n"
      "                            (default: none)\n"
      "  auth-service=NAME         check administrators' passwords with this PAM service\n"
      "  log-file=PATH             the log: a file, - for standard error, or syslog\n"
      "  log-level=LEVEL           debug, info, warn, error or fatal (default info)\n",
      kProgram);
}

bool parseLevel(const char* text, pappl_loglevel_t& level) {
  static constexpr struct {
    const char* name;
    pappl_loglevel_t level;
  } kLevels[] = {{"debug", PAPPL_LOGLEVEL_DEBUG},
                 {"info", PAPPL_LOGLEVEL_INFO},
                 {"warn", PAPPL_LOGLEVEL_WARN},
                 {"error", PAPPL_LOGLEVEL_ERROR},
                 {"fatal", PAPPL_LOGLEVEL_FATAL}};
  for (const auto& l : kLevels) {
    if (std::strcmp(text, l.name) == 0) {
      level = l.level;
      return true;
    }
  }
  return false;
}

// The signals that stop the server: taken by a thread of the program's own,
// so that a stop never waits for the framework's minute of grace.
sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// The state as it is now, atomically; jobs that print keep the state
// "processing", which the next start sends back to the queue.
bool saveState(pappl_system_t* system, void*) {
  const Server& s = server();
  const std::string temporary = s.statePath + ".saving";
  if (!papplSystemSaveState(system, temporary.c_str())) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Cannot save the state file %s: %s.",
             s.statePath.c_str(), std::strerror(errno));
    ::unlink(temporary.c_str());
    return false;
  }
  // It holds the administrators' password hash: for the server's user alone.
  ::chmod(temporary.c_str(), 0600);
  if (::rename(temporary.c_str(), s.statePath.c_str()) != 0) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Cannot save the state file %s: %s.",
             s.statePath.c_str(), std::strerror(errno));
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

// The stop: jobs that print end their output well-formed (as at a cancel),
// Ghostscript children go with them, the state is saved with every job that
// has not finished still to print, and the process ends. Within 5 s.
[[noreturn]] void stop(int signal) {
  Server& s = server();
  s.stopping = true;
  pappl_system_t* system = s.system;
  papplLog(system, PAPPL_LOGLEVEL_INFO, "Stopping on signal %d.", signal);
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  while (jobsPrinting() > 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (jobsPrinting() > 0) {
    papplLog(system, PAPPL_LOGLEVEL_WARN,
             "A printer takes no more bytes: its job stops unfinished and prints again at the "
             "next start.");
  }
  saveState(system, nullptr);
  // A job that did not end in time leaves no Ghostscript behind.
  ChildProcess::killAll();
  ::unlink(s.controlSocket.c_str());
  papplLog(system, PAPPL_LOGLEVEL_INFO, "Stopped.");
  std::fflush(nullptr);
  std::_Exit(0);
}

void stopThread() {
  const sigset_t set = stopSignals();
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
  stop(signal);
}

// A second server on one control socket would take the first one's commands.
bool socketInUse(const std::string& path) {
  http_t* http =
      httpConnect2(path.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 2000, nullptr);
  if (!http) return false;
  httpClose(http);
  return true;
}

// A server that cannot start says why in one line and ends with status 1
// (the framework would add a line of its own).
[[noreturn]] void fail(const char* format, const std::string& a, const std::string& b = "") {
  std::fprintf(stderr, "%s: ", kProgram);
  std::fprintf(stderr, format, a.c_str(), b.c_str());
  std::fputc('\n', stderr);
  std::exit(1);
}

bool startupTimer(pappl_system_t* system, void*) {
  resumeQueues(system);
  return false;
}

// The framework saves its state when its main loop next wakes after a change,
// which may be half a minute later: a job accepted and then a power cut would
// lose the job and hand its id out again. A timer wakes the loop every second.
bool saveSoon(pappl_system_t*, void*) {
  return true;
}

pappl_system_t* createSystem(int numOptions, cups_option_t* options, void*) {
  Server& s = server();
  auto option = [&](const char* name) { return cupsGetOption(name, numOptions, options); };
  const bool root = ::geteuid() == 0;

  int port = 0;
  if (const char* text = option("server-port")) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    if (!*text || *end || errno || n < 1 || n > 65535) {
      fail("server-port must be a port number from 1 to 65535, not \"%s\".", text);
    }
    port = static_cast<int>(n);
  }
  pappl_loglevel_t level = PAPPL_LOGLEVEL_INFO;
  if (const char* text = option("log-level"); text && !parseLevel(text, level)) {
    fail("log-level must be debug, info, warn, error or fatal, not \"%s\".", text);
  }
  const char* listen = option("listen-hostname");
  s.listenHost = listen && *listen ? listen : "localhost";
  const char* stateFile = option("state-file");
  s.statePath = stateFile && *stateFile ? stateFile : defaultStatePath(root, std::getenv("HOME"));
  if (const char* spool = option("spool-directory"); spool && *spool) s.spoolPath = spool;
  if (const char* folder = option("file-device-folder")) s.fileDeviceFolder = folder;
  if (const char* pam = option("auth-service")) s.authService = pam;
  if (s.controlSocket.size() > kSocketPathMax) {
    fail("the control socket's path %s is too long: name a shorter one with -o control-socket=.",
         s.controlSocket);
  }

  if (const std::string missing = resolveHooks(); !missing.empty()) {
    fail("this build needs PAPPL 1.3, whose library has %s; this one does not.", missing);
  }

  // The folders it is told of are made when they are missing, and must take
  // files: a server that cannot keep its printers or spool its jobs would
  // lose them without a word.
  const std::string stateFolder = std::filesystem::path(s.statePath).parent_path().string();
  for (const std::string& folder : {s.spoolPath, stateFolder}) {
    if (folder.empty()) continue;
    std::error_code error;
    if (!std::filesystem::exists(folder, error) &&
        !std::filesystem::create_directories(folder, error)) {
      fail("cannot make the folder %s: %s.", folder, error.message());
    }
    if (const std::string why = folderWritable(folder); !why.empty()) {
      fail("cannot write into %s: the server needs it for its %s.", why,
           folder == stateFolder ? "state file" : "spooled jobs");
    }
  }
  // Encrypted connections, which remote administration needs, use a
  // certificate of the server's own, kept beside its state.
  s.tlsFolder = (stateFolder.empty() ? std::string(".") : stateFolder) + "/tls";
  {
    std::error_code error;
    std::filesystem::create_directories(s.tlsFolder, error);
    std::filesystem::permissions(s.tlsFolder, std::filesystem::perms::owner_all, error);
  }
  if (socketInUse(s.controlSocket)) {
    fail(
        "another server is running with the control socket %s: stop it, or give this one a "
        "state file of its own (-o state-file=).",
        s.controlSocket);
  }

  pappl_system_t* system = papplSystemCreate(
      PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG |
          PAPPL_SOPTIONS_NONE,
      "QV printers", port, "_print,_universal", s.spoolPath.empty() ? nullptr : s.spoolPath.c_str(),
      option("log-file"), level, s.authService.empty() ? nullptr : s.authService.c_str(), false);
  if (!system) {
    fail("the server could not be set up.", "");
  }
  s.system = system;
  s.startTime = std::time(nullptr);
  const bool everywhere = s.listenHost == "*";
  if (!papplSystemAddListeners(system, everywhere ? nullptr : s.listenHost.c_str())) {
    fail("cannot listen on %s%s.", s.listenHost,
         port ? std::string(":") + option("server-port") : std::string());
  }
  // Printer URIs name the address clients reach the server at.
  if (!everywhere) papplSystemSetHostName(system, s.listenHost.c_str());
  if (root) {
    papplLog(system, PAPPL_LOGLEVEL_WARN,
             "The server runs as root: documents are rendered with root's rights. Run it as an "
             "unprivileged user, as the systemd unit does.");
  }

  papplSystemSetPrinterDrivers(system, driverCount(), drivers(), autoAddDriver, printerCreated,
                               describeDriver, nullptr);
  addDocumentFilters(system);
  papplSystemSetAuthCallback(system, "Basic", authenticate, nullptr);
  addWebPages(system);
  papplSystemSetFooterHTML(system, "qvpdl-printer-app " QV_VERSION);

  // A missing state file is a first start; one that is there but unreadable
  // is not silently replaced. Jobs a stop interrupted go back to the queue.
  if (::access(s.statePath.c_str(), F_OK) == 0) {
    const RestartJobs restart = prepareRestart(s.statePath, std::time(nullptr));
    if (!restart.error.empty()) {
      fail("cannot prepare the state file for a restart: %s.", restart.error);
    }
    s.loadingState = true;
    const bool loaded = papplSystemLoadState(system, s.statePath.c_str());
    s.loadingState = false;
    if (!loaded) {
      fail("cannot read the state file %s.", s.statePath);
    }
    if (restart.requeued > 0) {
      papplLog(system, PAPPL_LOGLEVEL_INFO, "%d job(s) that the last stop interrupted print again.",
               restart.requeued);
    }
    if (restart.lost > 0) {
      papplLog(system, PAPPL_LOGLEVEL_ERROR,
               "%d job(s) lost their spooled documents and end aborted.", restart.lost);
    }
  }
  papplSystemSetSaveCallback(system, saveState, nullptr);
  papplSystemAddTimerCallback(system, std::time(nullptr) + 1, 0, startupTimer, nullptr);
  papplSystemAddTimerCallback(system, std::time(nullptr) + 1, 1, saveSoon, nullptr);

  std::thread(stopThread).detach();
  return system;
}

// A line of standard input; on a terminal, without echo.
bool readSecret(const char* prompt, std::string& line) {
  const bool terminal = ::isatty(STDIN_FILENO);
  termios saved{};
  if (terminal) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    ::tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  line.clear();
  int c;
  while ((c = std::getchar()) != EOF && c != '\n') line += static_cast<char>(c);
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputc('\n', stderr);
  }
  return c != EOF || !line.empty();
}

// qvpdl-printer-app password [-u URI]: sets the administrators' password from
// standard input (asked twice on a terminal); an empty one clears it.
int passwordCommand(const char*, int, cups_option_t*, int numFiles, char**, void*) {
  if (numFiles > 0) {
    std::fprintf(stderr, "%s: password takes no files.\n", kProgram);
    return 1;
  }
  std::string password, again;
  if (!readSecret("New password (empty to clear it): ", password)) {
    std::fprintf(stderr, "%s: no password given.\n", kProgram);
    return 1;
  }
  if (::isatty(STDIN_FILENO)) {
    readSecret("Again: ", again);
    if (again != password) {
      std::fprintf(stderr, "%s: the two passwords differ.\n", kProgram);
      return 1;
    }
  }
  http_t* http = connectToServer();
  if (!http) return 1;
  ipp_t* request = ippNewRequest(kSetPasswordOperation);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "system-uri", nullptr,
               "ipp://localhost/ipp/system");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_TEXT, "qvpdl-admin-password", nullptr,
               password.c_str());
  explicit_bzero(password.data(), password.size());
  ipp_t* response = cupsDoRequest(http, request, "/ipp/system");
  const bool ok = cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
  std::fprintf(ok ? stdout : stderr, "%s%s\n", ok ? "" : (std::string(kProgram) + ": ").c_str(),
               cupsLastErrorString());
  ippDelete(response);
  httpClose(http);
  return ok ? 0 : 1;
}

}  // namespace

Server& server() {
  static Server s;
  return s;
}

const std::string& controlSocket() {
  return server().controlSocket;
}

http_t* connectToServer() {
  const Server& s = server();
  if (!s.uri.empty()) {
    char scheme[32], userpass[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, s.uri.c_str(), scheme, sizeof scheme, userpass,
                        sizeof userpass, host, sizeof host, &port, resource,
                        sizeof resource) < HTTP_URI_STATUS_OK) {
      std::fprintf(stderr, "%s: Bad URI \"%s\".\n", kProgram, s.uri.c_str());
      return nullptr;
    }
    const http_encryption_t encryption =
        std::strcmp(scheme, "ipps") == 0 || std::strcmp(scheme, "https") == 0
            ? HTTP_ENCRYPTION_ALWAYS
            : HTTP_ENCRYPTION_IF_REQUESTED;
    http_t* http = httpConnect2(host, port, nullptr, AF_UNSPEC, encryption, 1, 30000, nullptr);
    if (!http) {
      std::fprintf(stderr, "%s: cannot reach the server at %s: %s\n", kProgram, s.uri.c_str(),
                   cupsLastErrorString());
    }
    return http;
  }
  http_t* http = httpConnect2(s.controlSocket.c_str(), 0, nullptr, AF_UNSPEC,
                              HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
  if (!http) {
    std::fprintf(stderr,
                 "%s: no server is running at %s; start one with \"%s server\", or name one "
                 "with -u ipp://HOST:PORT/ipp/system.\n",
                 kProgram, s.controlSocket.c_str(), kProgram);
  }
  return http;
}

int runMainloop(int argc, char* argv[]) {
  // "submit -c N" (as "options" lists it) and "-n N" ask for copies: the
  // framework's own handling of -n sends none.
  std::vector<std::string> words(argv, argv + argc);
  for (std::size_t i = 1; i + 1 < words.size(); ++i) {
    if (words[i] == "-c" || words[i] == "-n") {
      words[i] = "-o";
      words[i + 1] = "copies=" + words[i + 1];
    }
  }
  // "status -u .../ipp/system" asks for the server's status: the framework
  // would ask that URI for a printer's. The server is reached all the same,
  // through connectToServer().
  const CommandLine given = scanCommandLine(argc, argv);
  if (given.subcommand == "status" && isSystemUri(given.uri)) {
    std::erase_if(words, [&, skip = false](const std::string& w) mutable {
      if (skip) return !(skip = false);
      if (w == "-u") return skip = true;
      return false;
    });
    argc = static_cast<int>(words.size());
  }
  std::vector<char*> args;
  for (std::string& w : words) args.push_back(w.data());
  args.push_back(nullptr);
  argv = args.data();
  const CommandLine line = scanCommandLine(argc, argv);
  Server& s = server();
  s.uri = given.uri;
  s.controlSocket = controlSocketOf(line, ::geteuid() == 0, std::getenv("HOME"));
  if (line.subcommand == "server") {
    // Before any thread starts, so that every thread leaves the stop signals
    // to the program's own.
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
  }
  return papplMainloop(argc, argv, QV_VERSION, nullptr, driverCount(), drivers(), autoAddDriver,
                       describeDriver, "password", passwordCommand, createSystem, usage, nullptr);
}

}  // namespace qv::app
