// The framework's own entry points that this program takes over.
//
// PAPPL 1.3.1 gives no callback before its IPP operations, none to order its
// queue or to bound its wait for an absent printer, and its command-line
// clients share one control socket per program name. Its library calls these
// internal functions through its procedure linkage table, so a definition of
// the same name in the program is the one it calls; each definition here
// does the program's own part and hands over to the library's function,
// found by name at start-up. resolveHooks() finds them all or the server
// does not start: another framework version must be met by another adapter,
// not by guesses.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "app/pappl_adapter.h"

namespace qv::app {
namespace {

template <typename F>
bool find(F& into, const char* name, std::string& missing) {
  into = reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
  if (!into) missing += std::string(missing.empty() ? "" : ", ") + name;
  return into != nullptr;
}

}  // namespace

Originals& originals() {
  static Originals o;
  return o;
}

std::string resolveHooks() {
  Originals& o = originals();
  std::string missing;
  find(o.printerProcessIPP, "_papplPrinterProcessIPP", missing);
  find(o.jobProcessIPP, "_papplJobProcessIPP", missing);
  find(o.systemProcessIPP, "_papplSystemProcessIPP", missing);
  find(o.printerIsAuthorized, "_papplPrinterIsAuthorized", missing);
  find(o.jobProcess, "_papplJobProcess", missing);
  find(o.printerCheckJobs, "_papplPrinterCheckJobs", missing);
  find(o.deviceOpen, "papplDeviceOpen", missing);
  find(o.printerCreate, "papplPrinterCreate", missing);
  find(o.mainloopConnect, "_papplMainloopConnect", missing);
  return missing;
}

}  // namespace qv::app

using namespace qv::app;

extern "C" {

// IPP: every operation on a printer, a job or the system passes the
// program's checks first, and its response the program's corrections.
void _papplPrinterProcessIPP(pappl_client_t* client) {
  guardIPP(client, IppTarget::kPrinter);
}
void _papplJobProcessIPP(pappl_client_t* client) {
  guardIPP(client, IppTarget::kJob);
}
void _papplSystemProcessIPP(pappl_client_t* client) {
  guardIPP(client, IppTarget::kSystem);
}

// Who may use a printer and its jobs.
bool _papplPrinterIsAuthorized(pappl_client_t* client) {
  return mayUsePrinter(client);
}

// A job thread: the queue's oldest job prints first, one at a time.
void* _papplJobProcess(pappl_job_t* job) {
  processNextJob(job);
  return nullptr;
}

// A printer's device: an absent printer is waited for in steps that a cancel
// or a stop ends at once, and file: devices stay inside their folder.
pappl_device_t* papplDeviceOpen(const char* uri, const char* name, pappl_deverror_cb_t errorCb,
                                void* errorData) {
  return openDevice(uri, name, errorCb, errorData);
}

// New printers: a file: device outside its folder is refused.
pappl_printer_t* papplPrinterCreate(pappl_system_t* system, int id, const char* name,
                                    const char* driver, const char* deviceId,
                                    const char* deviceUri) {
  return createPrinter(system, id, name, driver, deviceId, deviceUri);
}

// The control socket: the one of the server this command line names.
char* _papplMainloopGetServerPath(const char*, uid_t, char* buffer, size_t size) {
  std::snprintf(buffer, size, "%s", controlSocket().c_str());
  return buffer;
}

// The sub-commands' connection: to the server -u names, else to the control
// socket; never a server started behind the user's back.
http_t* _papplMainloopConnect(const char*, bool) {
  return connectToServer();
}

// The server's TLS credentials (made on first use, self-signed) live in its
// state folder, whatever the framework asks for: libcups' default is a
// system folder for root and the home folder of others.
int cupsSetServerCredentials(const char* path, const char* commonName, int autoCreate) {
  using Set = int (*)(const char*, const char*, int);
  static const auto real = reinterpret_cast<Set>(::dlsym(RTLD_NEXT, "cupsSetServerCredentials"));
  const std::string& folder = server().tlsFolder;
  if (!real) return 0;
  return real(folder.empty() ? path : folder.c_str(), commonName, autoCreate);
}

// Without an avahi daemon the framework browses with no client, which the
// avahi library answers with an assertion: such a browse finds nothing.
struct AvahiClient;
void* avahi_service_browser_new(AvahiClient* client, int interface, int protocol, const char* type,
                                const char* domain, int flags, void* callback, void* data) {
  using Browse = void* (*)(AvahiClient*, int, int, const char*, const char*, int, void*, void*);
  static const auto real =
      reinterpret_cast<Browse>(::dlsym(RTLD_NEXT, "avahi_service_browser_new"));
  if (!client || !real) return nullptr;
  return real(client, interface, protocol, type, domain, flags, callback, data);
}
void* avahi_service_resolver_new(AvahiClient* client, int interface, int protocol, const char* name,
                                 const char* type, const char* domain, int answerProtocol,
                                 int flags, void* callback, void* data) {
  using Resolve = void* (*)(AvahiClient*, int, int, const char*, const char*, const char*, int, int,
                            void*, void*);
  static const auto real =
      reinterpret_cast<Resolve>(::dlsym(RTLD_NEXT, "avahi_service_resolver_new"));
  if (!client || !real) return nullptr;
  return real(client, interface, protocol, name, type, domain, answerProtocol, flags, callback,
              data);
}
void* avahi_record_browser_new(AvahiClient* client, int interface, int protocol, const char* name,
                               uint16_t clazz, uint16_t type, int flags, void* callback,
                               void* data) {
  using Browse =
      void* (*)(AvahiClient*, int, int, const char*, uint16_t, uint16_t, int, void*, void*);
  static const auto real = reinterpret_cast<Browse>(::dlsym(RTLD_NEXT, "avahi_record_browser_new"));
  if (!client || !real) return nullptr;
  return real(client, interface, protocol, name, clazz, type, flags, callback, data);
}
void* avahi_entry_group_new(AvahiClient* client, void* callback, void* data) {
  using Group = void* (*)(AvahiClient*, void*, void*);
  static const auto real = reinterpret_cast<Group>(::dlsym(RTLD_NEXT, "avahi_entry_group_new"));
  if (!client || !real) return nullptr;
  return real(client, callback, data);
}

}  // extern "C"
