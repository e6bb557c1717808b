// IPP requests pass the program's checks before the framework acts on them,
// and its responses the program's corrections before they go out.
//
// Before: a document format the printers cannot print is refused (the
// framework would accept it and then crash its job thread); raster
// documents are spooled under names of the program's own; vendor attributes
// with values outside their choices are left out and reported as ignored;
// Identify-Printer, Enable-Printer and Disable-Printer are for
// administrators; a request for the groups of attributes also gets the
// printer's own attributes.
// After: other users' job names and user names are left out of job lists
// and job events, as CUPS does by default; the spooled formats are named as
// the client sent them; job attributes that a restart repeated appear once.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/document_format.h"
#include "app/job_request.h"
#include "app/pappl_adapter.h"

namespace qv::app {
namespace {

// ---- Documents.

void refuseFormat(pappl_client_t* client, ipp_attribute_t* attr, const char* message) {
  papplClientRespondIPP(client, IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED, "%s", message);
  if (attr) {
    ipp_t* response = papplClientGetResponse(client);
    ipp_attribute_t* copy = ippCopyAttribute(response, attr, 0);
    if (copy) ippSetGroupTag(response, &copy, IPP_TAG_UNSUPPORTED_GROUP);
  }
}

// Checks the document's format and names it as it will be spooled; false
// when the request was refused.
bool checkDocument(pappl_client_t* client, ipp_op_t op) {
  ipp_t* request = papplClientGetRequest(client);
  ipp_attribute_t* attr = ippFindAttribute(request, "document-format", IPP_TAG_ZERO);
  if (attr && (ippGetValueTag(attr) != IPP_TAG_MIMETYPE || ippGetCount(attr) != 1)) {
    return true;  // the framework answers a malformed attribute itself
  }
  const char* given = attr ? ippGetString(attr, 0, nullptr) : nullptr;
  std::string format = given ? given : std::string(kAutoFormat);
  const bool data = op == IPP_OP_PRINT_JOB || op == IPP_OP_SEND_DOCUMENT;
  if (!isSupportedFormat(format)) {
    refuseFormat(
        client, attr,
        ("The printer does not print documents of the format \"" + format + "\".").c_str());
    return false;
  }
  if (!data) return true;
  if (format == kAutoFormat) {
    const char* compression =
        ippGetString(ippFindAttribute(request, "compression", IPP_TAG_KEYWORD), 0, nullptr);
    if (compression && std::strcmp(compression, "none") != 0) {
      refuseFormat(client, attr, "A compressed document must name its format (document-format).");
      return false;
    }
    uint8_t head[16] = {};
    const ssize_t n =
        httpPeek(papplClientGetHTTP(client), reinterpret_cast<char*>(head), sizeof head);
    format = sniffFormat(std::span<const uint8_t>(head, n > 0 ? static_cast<std::size_t>(n) : 0));
    if (format.empty()) {
      refuseFormat(client, attr,
                   "The document is none of PDF, PostScript, PWG or Apple raster, PNG and JPEG.");
      return false;
    }
  }
  const std::string spooled(spooledFormat(format));
  if (attr) {
    ippSetString(request, &attr, 0, spooled.c_str());
  } else {
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 spooled.c_str());
  }
  return true;
}

// ---- Vendor attributes.

bool validVendorValue(const PrinterOption& option, ipp_attribute_t* attr) {
  if (ippGetCount(attr) != 1) return false;
  const ipp_tag_t tag = ippGetValueTag(attr);
  if (option.numeric()) {
    long value = 0;
    if (tag == IPP_TAG_INTEGER) {
      value = ippGetInteger(attr, 0);
    } else if (tag == IPP_TAG_KEYWORD || tag == IPP_TAG_NAME || tag == IPP_TAG_TEXT) {
      const char* text = ippGetString(attr, 0, nullptr);
      char* end = nullptr;
      errno = 0;
      value = text ? std::strtol(text, &end, 10) : 0;
      if (!text || !*text || *end || errno) return false;
    } else {
      return false;
    }
    return value >= option.min && value <= option.max && (value - option.min) % option.step == 0;
  }
  if (tag != IPP_TAG_KEYWORD && tag != IPP_TAG_NAME && tag != IPP_TAG_TEXT) return false;
  const char* text = ippGetString(attr, 0, nullptr);
  return text && choiceOfIpp(option, text) != nullptr;
}

// What a request's check left for its response: attributes that were left
// out, to be reported.
struct Corrections {
  ipp_t* ignored = nullptr;  // copies of the attributes left out
  bool addedJobId = false;   // job-id was asked for by the program, not the client
  ~Corrections() { ippDelete(ignored); }
};

void dropBadVendorValues(ipp_t* request, bool defaults, Corrections& fix) {
  for (const PrinterOption* option : vendorOptions()) {
    const std::string name = std::string(option->ipp) + (defaults ? "-default" : "");
    ipp_attribute_t* attr = ippFindAttribute(request, name.c_str(), IPP_TAG_ZERO);
    if (!attr || validVendorValue(*option, attr)) continue;
    if (!fix.ignored) fix.ignored = ippNew();
    ippCopyAttribute(fix.ignored, attr, 0);
    ippDeleteAttribute(request, attr);
  }
}

// Puts the left-out attributes into the response's unsupported group, right
// after its operation attributes, and says the request was only partly taken.
void reportIgnored(pappl_client_t* client, const Corrections& fix) {
  ipp_t* response = papplClientGetResponse(client);
  if (!fix.ignored || ippGetStatusCode(response) != IPP_STATUS_OK) return;
  ippSetStatusCode(response, IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED);
  ipp_t* rest = ippNew();
  std::vector<ipp_attribute_t*> moved;
  for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
    if (ippGetGroupTag(a) != IPP_TAG_OPERATION) moved.push_back(a);
  }
  for (ipp_attribute_t* a : moved) {
    if (ippGetName(a)) {
      ippCopyAttribute(rest, a, 0);
    } else {
      ippAddSeparator(rest);
    }
    ippDeleteAttribute(response, a);
  }
  for (ipp_attribute_t* a = ippFirstAttribute(fix.ignored); a; a = ippNextAttribute(fix.ignored)) {
    ipp_attribute_t* copy = ippCopyAttribute(response, a, 0);
    if (copy) ippSetGroupTag(response, &copy, IPP_TAG_UNSUPPORTED_GROUP);
  }
  for (ipp_attribute_t* a = ippFirstAttribute(rest); a; a = ippNextAttribute(rest)) {
    if (ippGetName(a)) {
      ippCopyAttribute(response, a, 0);
    } else {
      ippAddSeparator(response);
    }
  }
  ippDelete(rest);
}

// ---- Printer attributes.

// "all" together with other names, "printer-description" and "job-template"
// are lists of CUPS' own names, which leave the printer's own attributes out.
void askForVendorAttributes(ipp_t* request) {
  ipp_attribute_t* attr = ippFindAttribute(request, "requested-attributes", IPP_TAG_KEYWORD);
  if (!attr) return;
  const int count = ippGetCount(attr);
  bool group = false;
  for (int i = 0; i < count; ++i) {
    const char* name = ippGetString(attr, i, nullptr);
    if (!name) continue;
    group = group || (std::strcmp(name, "all") == 0 && count > 1) ||
            std::strcmp(name, "printer-description") == 0 ||
            std::strcmp(name, "job-template") == 0 || std::strcmp(name, "printer-defaults") == 0;
  }
  if (!group) return;
  for (const PrinterOption* option : vendorOptions()) {
    for (const char* suffix : {"-default", "-supported"}) {
      const std::string name = std::string(option->ipp) + suffix;
      ippSetString(request, &attr, ippGetCount(attr), name.c_str());
    }
  }
}

// Gives a 1setOf text attribute of the response these values (none: it goes).
// The framework's values may be shared constants, so the attribute is made
// anew, in its group.
void replaceStrings(ipp_t* response, ipp_attribute_t* attr,
                    const std::vector<std::string>& values) {
  const std::string name = ippGetName(attr);
  const ipp_tag_t group = ippGetGroupTag(attr);
  const ipp_tag_t tag = ippGetValueTag(attr);
  ippDeleteAttribute(response, attr);
  std::vector<const char*> pointers;
  for (const std::string& v : values) pointers.push_back(v.c_str());
  if (!pointers.empty()) {
    ippAddStrings(response, group, tag, name.c_str(), static_cast<int>(pointers.size()), nullptr,
                  pointers.data());
  }
}

// Keeps only the values of a 1setOf text attribute that pass.
template <typename Keep>
void filterValues(ipp_t* response, const char* name, ipp_tag_t tag, Keep keep) {
  ipp_attribute_t* attr = ippFindAttribute(response, name, tag);
  if (!attr) return;
  std::vector<std::string> kept;
  const int count = ippGetCount(attr);
  for (int i = 0; i < count; ++i) {
    const char* value = ippGetString(attr, i, nullptr);
    if (value && keep(std::string(value), kept)) kept.emplace_back(value);
  }
  if (static_cast<int>(kept.size()) != count) replaceStrings(response, attr, kept);
}

// One security and one authentication value for each printer URI, as IPP
// pairs them: the framework lists the ipps URI for remote clients only, but
// "tls" in uri-security-supported for everyone.
void matchUriSecurity(ipp_t* response) {
  ipp_attribute_t* uris = ippFindAttribute(response, "printer-uri-supported", IPP_TAG_URI);
  if (!uris) return;
  std::vector<std::string> security;
  for (int i = 0; i < ippGetCount(uris); ++i) {
    const char* uri = ippGetString(uris, i, nullptr);
    security.emplace_back(uri && std::strncmp(uri, "ipps:", 5) == 0 ? "tls" : "none");
  }
  ipp_attribute_t* auth =
      ippFindAttribute(response, "uri-authentication-supported", IPP_TAG_KEYWORD);
  if (const char* first = auth ? ippGetString(auth, 0, nullptr) : nullptr) {
    replaceStrings(response, auth, std::vector<std::string>(security.size(), first));
  }
  if (ipp_attribute_t* tls =
          ippFindAttribute(response, "uri-security-supported", IPP_TAG_KEYWORD)) {
    replaceStrings(response, tls, security);
  }
}

// The formats a client may send: not the printer's own language, nor the
// names raster documents are spooled under; each source once (the framework
// adds "auto" to the drivers' own list).
void correctPrinterAttributes(ipp_t* response) {
  filterValues(
      response, "document-format-supported", IPP_TAG_MIMETYPE,
      [](const std::string& v, const std::vector<std::string>&) { return isSupportedFormat(v); });
  filterValues(response, "media-source-supported", IPP_TAG_KEYWORD,
               [](const std::string& v, const std::vector<std::string>& kept) {
                 return std::find(kept.begin(), kept.end(), v) == kept.end();
               });
  matchUriSecurity(response);
}

// URIs name the host the server listens on: the framework names a loopback
// address "localhost", also when it was told to listen on 127.0.0.1 only.
void nameListenHost(ipp_t* response) {
  const std::string& host = server().listenHost;
  if (host.empty() || host == "*" || host == "localhost") return;
  const std::string from = "://localhost:", to = "://" + host + ":";
  const auto rename = [&](ipp_t* ipp, ipp_attribute_t* attr) {
    for (int i = 0; i < ippGetCount(attr); ++i) {
      const char* value = ippGetString(attr, i, nullptr);
      std::string text = value ? value : "";
      if (const std::size_t at = text.find(from); at != std::string::npos) {
        text.replace(at, from.size(), to);
        ippSetString(ipp, &attr, i, text.c_str());
      }
    }
  };
  for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
    if (ippGetValueTag(a) == IPP_TAG_URI) rename(response, a);
    if (ippGetValueTag(a) == IPP_TAG_BEGIN_COLLECTION) {
      for (int i = 0; i < ippGetCount(a); ++i) {
        ipp_t* member = ippGetCollection(a, i);
        for (ipp_attribute_t* m = ippFirstAttribute(member); m; m = ippNextAttribute(member)) {
          if (ippGetValueTag(m) == IPP_TAG_URI) rename(member, m);
        }
      }
    }
  }
}

// A server whose state has not changed since it started says so, not 1970.
void correctSystemAttributes(ipp_t* response) {
  ipp_attribute_t* attr = ippFindAttribute(response, "system-state-change-date-time", IPP_TAG_DATE);
  if (attr && ippDateToTime(ippGetDate(attr, 0)) <= 0) {
    ippSetDate(response, &attr, 0, ippTimeToDate(server().startTime));
  }
}

// ---- Jobs.

constexpr const char* kPrivateValues[] = {"job-name", "job-originating-user-name",
                                          "job-originating-host-name", "phone"};

// A job's owner is found by its job-id: a request that names other
// attributes alone gets it too (its own names were hidden from the owner
// otherwise), and the response leaves it out again.
bool askForJobIds(ipp_t* request) {
  ipp_attribute_t* attr = ippFindAttribute(request, "requested-attributes", IPP_TAG_KEYWORD);
  if (!attr) return false;
  for (int i = 0; i < ippGetCount(attr); ++i) {
    const char* name = ippGetString(attr, i, nullptr);
    if (name && (std::strcmp(name, "job-id") == 0 || std::strcmp(name, "all") == 0 ||
                 std::strcmp(name, "job-description") == 0)) {
      return false;
    }
  }
  ippSetString(request, &attr, ippGetCount(attr), "job-id");
  return true;
}

// Goes through the job groups of a Get-Jobs or Get-Job-Attributes response,
// and the event groups of a Get-Notifications one, which name a job's name
// and owner to whoever watches its printer.
void correctJobs(pappl_client_t* client, bool dropJobIds) {
  ipp_t* response = papplClientGetResponse(client);
  const bool administrator = isAdministrator(client);
  pappl_printer_t* printer = papplClientGetPrinter(client);

  std::vector<ipp_attribute_t*> drop;
  std::vector<ipp_attribute_t*> group;
  const auto finishGroup = [&] {
    if (group.empty()) return;
    std::set<std::string> seen;
    bool mine = administrator;
    for (ipp_attribute_t* a : group) {
      const char* id = ippGetName(a);
      if ((std::strcmp(id, "job-id") == 0 || std::strcmp(id, "notify-job-id") == 0) && !mine &&
          printer) {
        pappl_job_t* job = papplPrinterFindJob(printer, ippGetInteger(a, 0));
        mine = job && ownsJob(client, job);
      }
    }
    for (ipp_attribute_t* a : group) {
      const std::string name = ippGetName(a);
      // The first of a repeated name is the framework's current value.
      if (!seen.insert(name).second || (dropJobIds && name == "job-id")) {
        drop.push_back(a);
        continue;
      }
      if (!mine && std::find(std::begin(kPrivateValues), std::end(kPrivateValues), name) !=
                       std::end(kPrivateValues)) {
        drop.push_back(a);
        continue;
      }
      if (name.starts_with("document-format") && ippGetValueTag(a) == IPP_TAG_MIMETYPE) {
        for (int i = 0; i < ippGetCount(a); ++i) {
          const char* value = ippGetString(a, i, nullptr);
          if (value && publicFormat(value) != value) {
            const std::string shown(publicFormat(value));
            ippSetString(response, &a, i, shown.c_str());
          }
        }
      }
    }
    group.clear();
  };
  for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
    const ipp_tag_t tag = ippGetGroupTag(a);
    if (!ippGetName(a) || (tag != IPP_TAG_JOB && tag != IPP_TAG_EVENT_NOTIFICATION)) {
      finishGroup();
      continue;
    }
    group.push_back(a);
  }
  finishGroup();
  for (ipp_attribute_t* a : drop) ippDeleteAttribute(response, a);
}

void scheduleStop() {
  // After the response has gone: the stop ends the process.
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(::getpid(), SIGTERM);
  }).detach();
}

}  // namespace

void guardIPP(pappl_client_t* client, IppTarget target) {
  ipp_t* request = papplClientGetRequest(client);
  const ipp_op_t op = ippGetOperation(request);
  Corrections fix;
  switch (op) {
    case IPP_OP_PRINT_JOB:
    case IPP_OP_VALIDATE_JOB:
    case IPP_OP_CREATE_JOB:
    case IPP_OP_SEND_DOCUMENT:
      if (!checkDocument(client, op)) return;
      dropBadVendorValues(request, false, fix);
      break;
    case IPP_OP_SET_PRINTER_ATTRIBUTES:
      dropBadVendorValues(request, true, fix);
      break;
    case IPP_OP_GET_PRINTER_ATTRIBUTES:
      askForVendorAttributes(request);
      break;
    case IPP_OP_GET_JOBS:
    case IPP_OP_GET_JOB_ATTRIBUTES:
      fix.addedJobId = askForJobIds(request);
      break;
    case IPP_OP_IDENTIFY_PRINTER:
    case IPP_OP_ENABLE_PRINTER:
    case IPP_OP_DISABLE_PRINTER:
      // The framework does these for anyone who asks; they are checked as
      // it checks its other administrative operations (credentials asked
      // for, wrong ones logged and slowed down).
      if (const http_status_t allowed = papplClientIsAuthorized(client);
          allowed != HTTP_STATUS_CONTINUE) {
        papplClientRespond(client, allowed, nullptr, nullptr, 0, 0);
        return;
      }
      break;
    default:
      break;
  }

  const Originals& o = originals();
  switch (target) {
    case IppTarget::kPrinter:
      o.printerProcessIPP(client);
      break;
    case IppTarget::kJob:
      o.jobProcessIPP(client);
      break;
    case IppTarget::kSystem:
      o.systemProcessIPP(client);
      break;
  }

  ipp_t* response = papplClientGetResponse(client);
  switch (op) {
    case IPP_OP_GET_PRINTER_ATTRIBUTES:
      correctPrinterAttributes(response);
      nameListenHost(response);
      break;
    case IPP_OP_GET_SYSTEM_ATTRIBUTES:
      correctSystemAttributes(response);
      nameListenHost(response);
      break;
    case IPP_OP_GET_PRINTERS:
      nameListenHost(response);
      break;
    case IPP_OP_GET_JOBS:
    case IPP_OP_GET_JOB_ATTRIBUTES:
    case IPP_OP_GET_NOTIFICATIONS:
      correctJobs(client, fix.addedJobId);
      nameListenHost(response);
      break;
    case IPP_OP_SHUTDOWN_ALL_PRINTERS:
      // A refusal (426, 401, 403) goes out as HTTP alone and leaves the IPP
      // status at its "successful-ok": only a shutdown the framework began
      // stops the process.
      if (ippGetStatusCode(response) == IPP_STATUS_OK && papplSystemIsShutdown(server().system)) {
        scheduleStop();
      }
      break;
    default:
      break;
  }
  reportIgnored(client, fix);
}

}  // namespace qv::app
