#pragma once
// The printer application's side of the printing framework (PAPPL 1.3): every
// call into the framework is made in the pappl_*.cpp files behind this header,
// so that a new framework version changes them and nothing else.
#include <pappl/pappl.h>

#include <atomic>
#include <string>

namespace qv::app {

// The program: papplMainloop with the family's drivers.
int runMainloop(int argc, char* argv[]);

// What the server was told and keeps for as long as it runs (pappl_system.cpp).
struct Server {
  std::string statePath;
  std::string spoolPath;
  std::string controlSocket;
  std::string fileDeviceFolder;  // the one folder file: devices write into
  std::string listenHost;
  std::string authService;  // a PAM service, or ""
  std::string uri;          // -u of a sub-command
  std::string tlsFolder;    // the server's TLS credentials
  pappl_system_t* system = nullptr;
  time_t startTime = 0;
  bool loadingState = false;           // printers come from the state file
  std::atomic<bool> stopping = false;  // a stop has begun: jobs end now
};
Server& server();
const std::string& controlSocket();
// The sub-commands' connection to their server, or nullptr with a message.
http_t* connectToServer();

// Drivers (pappl_driver.cpp).
int driverCount();
pappl_pr_driver_t* drivers();
const char* autoAddDriver(const char* deviceInfo, const char* deviceUri, const char* deviceId,
                          void* data);
bool describeDriver(pappl_system_t* system, const char* driverName, const char* deviceUri,
                    const char* deviceId, pappl_pr_driver_data_t* data, ipp_t** attrs,
                    void* context);
void printerCreated(pappl_printer_t* printer, void* data);
// The format the drivers write: the printer's own job language, which no
// client may send.
extern const char* const kNativeFormat;

// Jobs (pappl_jobs.cpp).
bool startJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool startPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
               unsigned page);
bool writeLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
               const unsigned char* line);
bool endPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool endJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
// The document filters: every format the printers take, into the driver.
void addDocumentFilters(pappl_system_t* system);
// A job's end: canceled by a client or by the stop.
bool jobEnding(pappl_job_t* job);

// The queue (pappl_queue.cpp): jobs in the order they came, an absent printer
// waited for without holding up a cancel or a stop.
void processNextJob(pappl_job_t* job);
pappl_device_t* openDevice(const char* uri, const char* name, pappl_deverror_cb_t errorCb,
                           void* errorData);
pappl_printer_t* createPrinter(pappl_system_t* system, int id, const char* name, const char* driver,
                               const char* deviceId, const char* deviceUri);
// The job device of the job's printer: the job that writes to it now, and its
// end, which hangs up the printer's connection.
void beginDeviceJob(pappl_job_t* job);
void endDeviceJob(pappl_job_t* job);
// Starts the jobs a restart found waiting.
void resumeQueues(pappl_system_t* system);
// Jobs that print now (pappl_jobs.cpp); the stop waits for them to end their
// output.
int jobsPrinting();

// IPP and access (pappl_ipp.cpp, pappl_access.cpp).
enum class IppTarget { kPrinter, kJob, kSystem };
void guardIPP(pappl_client_t* client, IppTarget target);
bool mayUsePrinter(pappl_client_t* client);
// An administrator: the machine itself while no password is set, else a
// client with the password (or PAM credentials). Says nothing to the client.
bool isAdministrator(pappl_client_t* client);
http_status_t authenticate(pappl_client_t* client, const char* group, gid_t groupId, void* data);
// The request comes from the job's owner.
bool ownsJob(pappl_client_t* client, pappl_job_t* job);
// Sets the administrators' password ("" clears it); false with why not.
bool setPassword(const std::string& password, std::string& why);
bool passwordIsSet();
// The IPP operation of the "password" sub-command (a vendor operation).
constexpr ipp_op_t kSetPasswordOperation = static_cast<ipp_op_t>(0x5751);

// Web pages of the program's own (pappl_web.cpp).
void addWebPages(pappl_system_t* system);
// The printer's home page: the framework's for administrators only.
void guardPrinterHome(pappl_printer_t* printer);

// The framework's functions that the program's take over (pappl_hooks.cpp).
struct Originals {
  void (*printerProcessIPP)(pappl_client_t*) = nullptr;
  void (*jobProcessIPP)(pappl_client_t*) = nullptr;
  void (*systemProcessIPP)(pappl_client_t*) = nullptr;
  bool (*printerIsAuthorized)(pappl_client_t*) = nullptr;
  void* (*jobProcess)(pappl_job_t*) = nullptr;
  void (*printerCheckJobs)(pappl_printer_t*) = nullptr;
  pappl_device_t* (*deviceOpen)(const char*, const char*, pappl_deverror_cb_t, void*) = nullptr;
  pappl_printer_t* (*printerCreate)(pappl_system_t*, int, const char*, const char*, const char*,
                                    const char*) = nullptr;
  http_t* (*mainloopConnect)(const char*, bool) = nullptr;
};
Originals& originals();
// "" when every one was found, else the names missing.
std::string resolveHooks();

}  // namespace qv::app
