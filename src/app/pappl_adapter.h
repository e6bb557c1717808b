#pragma once
// The printer application's side of the printing framework (PAPPL 1.3): every
// call into the framework is made in the pappl_*.cpp files behind this header,
// so that a new framework version changes them and nothing else.
#include <pappl/pappl.h>

namespace qv::app {

// The program: papplMainloop with the family's drivers.
int runMainloop(int argc, char* argv[]);

// Drivers (pappl_driver.cpp).
int driverCount();
pappl_pr_driver_t* drivers();
const char* autoAddDriver(const char* deviceInfo, const char* deviceUri, const char* deviceId,
                          void* data);
bool describeDriver(pappl_system_t* system, const char* driverName, const char* deviceUri,
                    const char* deviceId, pappl_pr_driver_data_t* data, ipp_t** attrs,
                    void* context);
void printerCreated(pappl_printer_t* printer, void* data);

// Jobs (pappl_jobs.cpp).
bool startJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool startPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
               unsigned page);
bool writeLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
               const unsigned char* line);
bool endPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool endJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
// The MIME filter of PDF documents.
bool printPdf(pappl_job_t* job, pappl_device_t* device, void* data);

}  // namespace qv::app
