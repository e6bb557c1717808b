// The queue: jobs print in the order they came, one at a time per printer,
// each over a connection of its own to the printer, and a printer that is not
// there is waited for without holding up a cancel or a stop.
//
// The framework keeps a printer's active jobs newest first and starts the
// first waiting one it finds, so five jobs sent back to back printed as 1, 5,
// 4, 3, 2. Its job threads come here instead: each one, in its turn, prints
// the oldest waiting job of its printer.
//
// The printer's device, for a job, is the program's own "job device": it
// connects when the job first writes, tries again every few seconds while the
// printer does not answer (the job says so in its message), gives up at once
// when the job is canceled or the server stops, and hangs up when the job has
// ended. The framework's own wait for a device holds the printer locked and
// looks at a cancel only every 5 s.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/pappl_adapter.h"
#include "app/server_options.h"

namespace qv::app {
namespace {

// ---- Order.

struct PrinterTurn {
  bool busy = false;
  std::condition_variable free;
};

std::mutex turnMutex;
std::map<pappl_printer_t*, PrinterTurn> turns;

pappl_job_t* oldestWaiting(pappl_printer_t* printer) {
  struct Oldest {
    pappl_job_t* job = nullptr;
    int id = 0;
  } oldest;
  papplPrinterIterateActiveJobs(
      printer,
      [](pappl_job_t* job, void* data) {
        auto* o = static_cast<Oldest*>(data);
        if (papplJobGetState(job) != IPP_JSTATE_PENDING) return;
        const int id = papplJobGetID(job);
        if (!o->job || id < o->id) *o = {job, id};
      },
      &oldest, 1, 0);
  return oldest.job;
}

// ---- The job device.

constexpr const char* kJobScheme = "qvpdl-job";
constexpr auto kRetryInterval = std::chrono::seconds(5);
constexpr auto kCheckInterval = std::chrono::milliseconds(100);

struct JobDevice {
  std::string uri;  // the printer's own device
  std::string name;
  pappl_deverror_cb_t errorCb = nullptr;
  void* errorData = nullptr;
  pappl_printer_t* printer = nullptr;
  pappl_device_t* real = nullptr;  // while a job is connected
  std::atomic<pappl_job_t*> job = nullptr;
};

std::mutex deviceMutex;
std::map<pappl_printer_t*, JobDevice*> jobDevices;

// What the next opening of the job scheme is for: set on the job thread that
// opens it, just before.
thread_local JobDevice* opening = nullptr;
thread_local pappl_printer_t* jobPrinter = nullptr;

bool openJobDevice(pappl_device_t* device, const char*, const char*) {
  if (!opening) return false;
  papplDeviceSetData(device, opening);
  std::lock_guard lock(deviceMutex);
  jobDevices[opening->printer] = opening;
  opening = nullptr;
  return true;
}

void closeJobDevice(pappl_device_t* device) {
  auto* d = static_cast<JobDevice*>(papplDeviceGetData(device));
  if (!d) return;
  {
    std::lock_guard lock(deviceMutex);
    auto at = jobDevices.find(d->printer);
    if (at != jobDevices.end() && at->second == d) jobDevices.erase(at);
  }
  if (d->real) papplDeviceClose(d->real);
  delete d;
}

bool ending(const JobDevice& d) {
  pappl_job_t* job = d.job;
  return server().stopping || (job && jobEnding(job));
}

// Connects to the printer, waiting for it while it is not there. False when
// the job ended first.
bool connect(JobDevice& d) {
  if (d.real) return true;
  bool told = false;
  for (;;) {
    if (ending(d)) return false;
    d.real = originals().deviceOpen(d.uri.c_str(), d.name.c_str(), d.errorCb, d.errorData);
    if (d.real) break;
    if (!told) {
      told = true;
      if (pappl_job_t* job = d.job) {
        papplJobSetMessage(job, "Waiting for the printer at %s.", d.uri.c_str());
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR,
                    "The printer at %s does not answer; trying again every %d s.", d.uri.c_str(),
                    static_cast<int>(kRetryInterval.count()));
      }
    }
    const auto until = std::chrono::steady_clock::now() + kRetryInterval;
    while (std::chrono::steady_clock::now() < until) {
      if (ending(d)) return false;
      std::this_thread::sleep_for(kCheckInterval);
    }
  }
  if (told) {
    if (pappl_job_t* job = d.job) papplJobSetMessage(job, "Printing.");
  }
  return true;
}

ssize_t writeJobDevice(pappl_device_t* device, const void* buffer, size_t bytes) {
  auto* d = static_cast<JobDevice*>(papplDeviceGetData(device));
  if (!d || !connect(*d)) return -1;
  if (papplDeviceWrite(d->real, buffer, bytes) != static_cast<ssize_t>(bytes)) return -1;
  papplDeviceFlush(d->real);
  return static_cast<ssize_t>(bytes);
}

ssize_t readJobDevice(pappl_device_t* device, void* buffer, size_t bytes) {
  auto* d = static_cast<JobDevice*>(papplDeviceGetData(device));
  return d && d->real ? papplDeviceRead(d->real, buffer, bytes) : 0;
}

pappl_preason_t statusJobDevice(pappl_device_t* device) {
  auto* d = static_cast<JobDevice*>(papplDeviceGetData(device));
  if (!d || !d->real) return PAPPL_PREASON_NONE;
  return papplDeviceGetStatus(d->real);
}

void addJobScheme() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The framework adds its own schemes when it first looks one up, and
    // not at all once any scheme is there: they come first.
    papplDeviceIsSupported("socket://127.0.0.1");
    papplDeviceAddScheme(kJobScheme, PAPPL_DEVTYPE_CUSTOM_LOCAL, nullptr, openJobDevice,
                         closeJobDevice, readJobDevice, writeJobDevice, statusJobDevice, nullptr);
  });
}

// The folders file: devices may write into: the one the server was told of,
// and its spool.
std::string fileDeviceRefusal(const char* uri) {
  const Server& s = server();
  std::string why = fileDeviceProblem(uri, s.fileDeviceFolder);
  if (!why.empty() && !s.spoolPath.empty() && fileDeviceProblem(uri, s.spoolPath).empty()) {
    why.clear();
  }
  return why;
}

bool isFileUri(const char* uri) {
  return uri && std::strncmp(uri, "file:", 5) == 0;
}

}  // namespace

void processNextJob(pappl_job_t* job) {
  pappl_printer_t* printer = papplJobGetPrinter(job);
  std::unique_lock lock(turnMutex);
  PrinterTurn& turn = turns[printer];
  turn.free.wait(lock, [&] { return !turn.busy; });
  if (server().stopping || papplPrinterGetState(printer) == IPP_PSTATE_STOPPED ||
      papplPrinterIsDeleted(printer)) {
    return;
  }
  pappl_job_t* next = oldestWaiting(printer);
  if (!next) return;
  turn.busy = true;
  lock.unlock();
  jobPrinter = printer;
  originals().jobProcess(next);
  jobPrinter = nullptr;
  lock.lock();
  turn.busy = false;
  turn.free.notify_all();
}

pappl_device_t* openDevice(const char* uri, const char* name, pappl_deverror_cb_t errorCb,
                           void* errorData) {
  if (isFileUri(uri)) {
    if (const std::string why = fileDeviceRefusal(uri); !why.empty()) {
      if (errorCb)
        errorCb(("The device " + std::string(uri) + " is refused: " + why).c_str(), errorData);
      return nullptr;
    }
  }
  // Only a job's own opening, on its thread, gets the job device; the
  // framework's other uses (status, lists, file: devices, which are opened
  // and closed per job anyway) get the device itself.
  if (!jobPrinter || isFileUri(uri) || !uri || std::strncmp(uri, kJobScheme, 9) == 0) {
    return originals().deviceOpen(uri, name, errorCb, errorData);
  }
  addJobScheme();
  auto d = std::make_unique<JobDevice>();
  d->uri = uri;
  d->name = name ? name : "job";
  d->errorCb = errorCb;
  d->errorData = errorData;
  d->printer = jobPrinter;
  opening = d.get();
  const std::string jobUri = std::string(kJobScheme) + "://printer";
  pappl_device_t* device = originals().deviceOpen(jobUri.c_str(), name, errorCb, errorData);
  if (device) d.release();  // closeJobDevice frees it
  opening = nullptr;
  return device;
}

void beginDeviceJob(pappl_job_t* job) {
  std::lock_guard lock(deviceMutex);
  auto at = jobDevices.find(papplJobGetPrinter(job));
  if (at != jobDevices.end()) at->second->job = job;
}

void endDeviceJob(pappl_job_t* job) {
  JobDevice* d = nullptr;
  {
    std::lock_guard lock(deviceMutex);
    auto at = jobDevices.find(papplJobGetPrinter(job));
    if (at != jobDevices.end()) d = at->second;
  }
  if (!d || d->job != job) return;
  // The job's bytes have gone to the device: the printer hears the job end.
  if (d->real) {
    papplDeviceClose(d->real);
    d->real = nullptr;
  }
  d->job = nullptr;
}

pappl_printer_t* createPrinter(pappl_system_t* system, int id, const char* name, const char* driver,
                               const char* deviceId, const char* deviceUri) {
  // Printers a state file brings back keep their device: a refusal then
  // comes when a job opens it.
  if (isFileUri(deviceUri) && !server().loadingState) {
    if (const std::string why = fileDeviceRefusal(deviceUri); !why.empty()) {
      papplLog(system, PAPPL_LOGLEVEL_ERROR,
               "Printer \"%s\" not added: the device %s is refused: %s.", name ? name : "",
               deviceUri, why.c_str());
      errno = EPERM;
      return nullptr;
    }
  }
  // The framework writes a new printer's printer-id before it numbers the
  // printer: one made with id 0 said printer-id 0 until the next start, and
  // Delete-Printer (the delete sub-command) could not name it. It is numbered
  // here, after every printer there is; the framework's own count does not
  // move for a printer that comes with its number, nor can it be set while
  // the server runs.
  static std::mutex numbering;
  static int nextId = 1;
  std::lock_guard lock(numbering);
  if (id == 0) {
    int highest = 0;
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* printer, void* data) {
          int& h = *static_cast<int*>(data);
          h = std::max(h, papplPrinterGetID(printer));
        },
        &highest);
    id = std::max({papplSystemGetNextPrinterID(system), highest + 1, nextId});
    nextId = id + 1;
  }
  return originals().printerCreate(system, id, name, driver, deviceId, deviceUri);
}

void resumeQueues(pappl_system_t* system) {
  papplSystemIteratePrinters(
      system,
      [](pappl_printer_t* printer, void*) {
        if (papplPrinterGetNumberOfActiveJobs(printer) > 0) originals().printerCheckJobs(printer);
      },
      nullptr);
}

}  // namespace qv::app
