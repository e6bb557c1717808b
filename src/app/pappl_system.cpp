// The program and its server: papplMainloop's sub-commands, and the system it
// runs, listening where it is told, keeping its state and spool where it is
// told.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/job_request.h"
#include "app/pappl_adapter.h"

#ifndef QV_VERSION
#define QV_VERSION "1.0"
#endif

namespace qv::app {
namespace {

constexpr const char* kProgram = "qvpdl-printer-app";

// What the server keeps for as long as it runs.
struct ServerState {
  std::string statePath;
};

ServerState& serverState() {
  static ServerState state;
  return state;
}

void usage(void*) {
  std::printf(
      "Usage: %s SUB-COMMAND [OPTIONS] [FILES]\n"
      "Driverless IPP Everywhere printing for the QV-C, QV-L and QV-M printers.\n"
      "\n"
      "Sub-commands: add, autoadd, cancel, default, delete, devices, drivers, jobs,\n"
      "  modify, options, pause, printers, resume, server, shutdown, status, submit.\n"
      "\n"
      "Options:\n"
      "  -d PRINTER       the printer (add, cancel, jobs, modify, submit, ...)\n"
      "  -m DRIVER        the driver of a printer: qvc510, qvc520, qvl410, qvl420,\n"
      "                   qvl430, qvm610, qvm620, qvm630 or qvm640 (add, modify)\n"
      "  -v DEVICE-URI    the printer's device: socket://HOST, usb://..., file:///PATH\n"
      "  -u URI           the server or printer to talk to: ipp://HOST:PORT/...\n"
      "  -j JOB-ID        a job (cancel)\n"
      "  -o NAME=VALUE    an option (add, modify, server, submit)\n"
      "\n"
      "Server options (server -o NAME=VALUE):\n"
      "  server-port=PORT          port to listen on (default: chosen by the server)\n"
      "  listen-hostname=NAME      address to listen on, * for every one (default localhost)\n"
      "  state-file=PATH           where printers and settings are kept across restarts\n"
      "  spool-directory=PATH      where jobs are kept while they print\n"
      "  log-file=PATH             the log: a file, - for standard error, or syslog\n"
      "  log-level=LEVEL           debug, info, warn, error or fatal (default info)\n",
      kProgram);
}

std::string defaultStatePath() {
  if (getuid() == 0) return std::string("/var/lib/") + kProgram + ".state";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.config/" + kProgram + ".state";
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

pappl_system_t* createSystem(int numOptions, cups_option_t* options, void*) {
  ServerState& state = serverState();
  auto option = [&](const char* name) { return cupsGetOption(name, numOptions, options); };

  int port = 0;
  if (const char* text = option("server-port")) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    if (!*text || *end || errno || n < 1 || n > 65535) {
      std::fprintf(stderr, "%s: server-port must be a port number from 1 to 65535, not \"%s\".\n",
                   kProgram, text);
      return nullptr;
    }
    port = static_cast<int>(n);
  }
  pappl_loglevel_t level = PAPPL_LOGLEVEL_INFO;
  if (const char* text = option("log-level"); text && !parseLevel(text, level)) {
    std::fprintf(stderr, "%s: log-level must be debug, info, warn, error or fatal, not \"%s\".\n",
                 kProgram, text);
    return nullptr;
  }
  const char* listen = option("listen-hostname");
  if (!listen || !*listen) listen = "localhost";
  const char* state_file = option("state-file");
  state.statePath = state_file && *state_file ? state_file : defaultStatePath();

  // The folders it is told of are made when they are missing; the framework
  // would refuse to start.
  const std::string stateFolder = std::filesystem::path(state.statePath).parent_path().string();
  for (const char* folder : {option("spool-directory"), stateFolder.c_str()}) {
    std::error_code error;
    if (folder && *folder && !std::filesystem::exists(folder, error) &&
        !std::filesystem::create_directories(folder, error)) {
      std::fprintf(stderr, "%s: cannot make the folder %s: %s.\n", kProgram, folder,
                   error.message().c_str());
      return nullptr;
    }
  }

  pappl_system_t* system = papplSystemCreate(
      PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG |
          PAPPL_SOPTIONS_WEB_SECURITY | PAPPL_SOPTIONS_NO_TLS,
      "QV printers", port, "_print,_universal", option("spool-directory"), option("log-file"),
      level, nullptr, false);
  if (!system) {
    std::fprintf(stderr, "%s: the server could not be set up.\n", kProgram);
    return nullptr;
  }
  const bool everywhere = std::strcmp(listen, "*") == 0;
  if (!papplSystemAddListeners(system, everywhere ? nullptr : listen)) {
    std::fprintf(stderr, "%s: cannot listen on %s%s%s.\n", kProgram, listen, port ? ":" : "",
                 port ? option("server-port") : "");
    papplSystemDelete(system);
    return nullptr;
  }
  // Printer URIs name the address clients reach the server at.
  if (!everywhere) papplSystemSetHostName(system, listen);

  papplSystemSetPrinterDrivers(system, driverCount(), drivers(), autoAddDriver, printerCreated,
                               describeDriver, nullptr);
  papplSystemAddMIMEFilter(system, "application/pdf", "image/pwg-raster", printPdf, nullptr);
  papplSystemSetFooterHTML(system, "qvpdl-printer-app " QV_VERSION);

  // A missing state file is a first start; one that is there but unreadable
  // is not silently replaced.
  if (::access(state.statePath.c_str(), F_OK) == 0 &&
      !papplSystemLoadState(system, state.statePath.c_str())) {
    std::fprintf(stderr, "%s: cannot read the state file %s.\n", kProgram, state.statePath.c_str());
    papplSystemDelete(system);
    return nullptr;
  }
  papplSystemSetSaveCallback(system, reinterpret_cast<pappl_save_cb_t>(papplSystemSaveState),
                             const_cast<char*>(state.statePath.c_str()));
  return system;
}

}  // namespace

int runMainloop(int argc, char* argv[]) {
  return papplMainloop(argc, argv, QV_VERSION, nullptr, driverCount(), drivers(), autoAddDriver,
                       describeDriver, nullptr, nullptr, createSystem, usage, nullptr);
}

}  // namespace qv::app
