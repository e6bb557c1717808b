// Who may do what.
//
// Anyone who reaches the server may print, see the printers, and see and
// cancel their own jobs. Administration (printers, settings, devices, logs,
// Identify) is for the machine itself while no password (or PAM service) is
// set, and afterwards for whoever gives the password, from anywhere; over the
// network only on an encrypted connection, which the framework insists on.
// The framework checks administration through authenticate(), the
// program's authentication callback, so that its own password comparison
// (a prefix match in 1.3.1) is never used.
#include <dlfcn.h>
#include <security/pam_appl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "app/pappl_adapter.h"
#include "app/password.h"

// The framework's own note that its state has changed (exported by its
// library, not declared): setting the password does not make it, so a new
// password reached the state file only with the next other change, or at
// the stop.
extern "C" void _papplSystemConfigChanged(pappl_system_t* system);

namespace qv::app {
namespace {

LoginThrottle throttle;

std::string peerOf(pappl_client_t* client) {
  char text[256];
  httpAddrString(httpGetAddress(papplClientGetHTTP(client)), text, sizeof text);
  return text;
}

bool viaControlSocket(pappl_client_t* client) {
  return httpAddrFamily(httpGetAddress(papplClientGetHTTP(client))) == AF_LOCAL;
}

bool fromThisMachine(pappl_client_t* client) {
  return viaControlSocket(client) || httpAddrLocalhost(httpGetAddress(papplClientGetHTTP(client)));
}

std::string storedHash() {
  char hash[256] = "";
  papplSystemGetPassword(server().system, hash, sizeof hash);
  return hash;
}

bool credentialsRequired() {
  return !server().authService.empty() || !storedHash().empty();
}

// PAM's questions answered with the password given.
int answerPam(int count, const pam_message** messages, pam_response** responses, void* data) {
  auto* answers = static_cast<pam_response*>(
      std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
  if (!answers) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    const int style = messages[i]->msg_style;
    if (style == PAM_PROMPT_ECHO_OFF || style == PAM_PROMPT_ECHO_ON) {
      answers[i].resp = ::strdup(static_cast<const char*>(data));
    }
  }
  *responses = answers;
  return PAM_SUCCESS;
}

bool pamAccepts(const std::string& service, const std::string& user, const std::string& password) {
  pam_conv conversation{answerPam, const_cast<char*>(password.c_str())};
  pam_handle_t* handle = nullptr;
  if (pam_start(service.c_str(), user.c_str(), &conversation, &handle) != PAM_SUCCESS) return false;
  int status = pam_authenticate(handle, PAM_SILENT);
  if (status == PAM_SUCCESS) status = pam_acct_mgmt(handle, PAM_SILENT);
  pam_end(handle, status);
  return status == PAM_SUCCESS;
}

// Credentials that were right, for a minute, so that a client that sends them
// with every request is not slowed down by the key derivation each time.
std::mutex acceptedMutex;
std::map<std::string, std::chrono::steady_clock::time_point> accepted;
std::string acceptedFor;  // the hash (or PAM service) they were checked against

bool credentialsRight(const std::string& authorization, std::string& user) {
  std::string password;
  if (!basicCredentials(authorization, user, password)) return false;
  const Server& s = server();
  const std::string against = s.authService.empty() ? storedHash() : "pam:" + s.authService;
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(acceptedMutex);
    if (acceptedFor != against) {
      accepted.clear();
      acceptedFor = against;
    }
    auto at = accepted.find(authorization);
    if (at != accepted.end() && now < at->second) return true;
  }
  const bool right = s.authService.empty() ? passwordMatches(password, against)
                                           : pamAccepts(s.authService, user, password);
  explicit_bzero(password.data(), password.size());
  if (right) {
    std::lock_guard lock(acceptedMutex);
    if (accepted.size() > 256) accepted.clear();
    accepted[authorization] = now + std::chrono::minutes(1);
  }
  return right;
}

const char* authorizationOf(pappl_client_t* client) {
  const char* value = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_AUTHORIZATION);
  return value && *value ? value : nullptr;
}

// The name a request acts under: the authenticated one, else the one it
// gives, as the framework names a job's owner.
std::string requesterOf(pappl_client_t* client) {
  if (const char* user = papplClientGetUsername(client)) return user;
  ipp_t* request = papplClientGetRequest(client);
  ipp_attribute_t* attr =
      request ? ippFindAttribute(request, "requesting-user-name", IPP_TAG_NAME) : nullptr;
  const char* name = attr ? ippGetString(attr, 0, nullptr) : nullptr;
  return name && *name ? name : "guest";
}

bool changesJob(ipp_op_t op) {
  switch (op) {
    case IPP_OP_CANCEL_JOB:
    case IPP_OP_HOLD_JOB:
    case IPP_OP_RELEASE_JOB:
    case IPP_OP_CLOSE_JOB:
    case IPP_OP_SEND_DOCUMENT:
    case IPP_OP_SEND_URI:
    case IPP_OP_SET_JOB_ATTRIBUTES:
    case IPP_OP_RESTART_JOB:
    case IPP_OP_CANCEL_DOCUMENT:
      return true;
    default:
      return false;
  }
}

pappl_job_t* printingJob(pappl_printer_t* printer) {
  pappl_job_t* found = nullptr;
  papplPrinterIterateActiveJobs(
      printer,
      [](pappl_job_t* job, void* data) {
        if (papplJobGetState(job) == IPP_JSTATE_PROCESSING) *static_cast<pappl_job_t**>(data) = job;
      },
      &found, 1, 0);
  return found;
}

}  // namespace

bool ownsJob(pappl_client_t* client, pappl_job_t* job) {
  const char* owner = papplJobGetUsername(job);
  return owner && requesterOf(client) == owner;
}

bool isAdministrator(pappl_client_t* client) {
  if (viaControlSocket(client)) return true;
  if (!credentialsRequired()) return fromThisMachine(client);
  // A password never travels the network in the clear.
  if (!fromThisMachine(client) && !papplClientIsEncrypted(client)) return false;
  std::string user;
  const char* authorization = authorizationOf(client);
  return authorization && credentialsRight(authorization, user);
}

http_status_t authenticate(pappl_client_t* client, const char*, gid_t, void*) {
  if (!credentialsRequired()) {
    if (fromThisMachine(client)) return HTTP_STATUS_CONTINUE;
    papplLogClient(client, PAPPL_LOGLEVEL_WARN,
                   "Administration refused to %s: no password is set, so only this machine may "
                   "administer the server.",
                   peerOf(client).c_str());
    return HTTP_STATUS_FORBIDDEN;
  }
  const char* authorization = authorizationOf(client);
  if (!authorization) return HTTP_STATUS_UNAUTHORIZED;
  const std::string peer = peerOf(client);
  if (const auto wait = throttle.delayFor(peer); wait.count() > 0)
    std::this_thread::sleep_for(wait);
  std::string user;
  if (!credentialsRight(authorization, user)) {
    throttle.failed(peer);
    papplLogClient(client, PAPPL_LOGLEVEL_WARN, "Wrong password for \"%s\" from %s.", user.c_str(),
                   peer.c_str());
    return HTTP_STATUS_UNAUTHORIZED;
  }
  throttle.succeeded(peer);
  papplClientSetUsername(client, user.c_str());
  return HTTP_STATUS_CONTINUE;
}

bool mayUsePrinter(pappl_client_t* client) {
  const ipp_op_t op = papplClientGetOperation(client);
  pappl_job_t* job = papplClientGetJob(client);
  if (op == IPP_OP_CANCEL_CURRENT_JOB) job = printingJob(papplClientGetPrinter(client));
  const bool guarded = op == IPP_OP_CANCEL_CURRENT_JOB || (job && changesJob(op));
  if (!guarded || (job && ownsJob(client, job)) || isAdministrator(client)) return true;
  papplClientRespondIPP(client, IPP_STATUS_ERROR_NOT_AUTHORIZED,
                        "Only the job's owner or an administrator may do this.");
  return false;
}

bool setPassword(const std::string& password, std::string& why) {
  pappl_system_t* system = server().system;
  if (password.empty()) {
    papplSystemSetPassword(system, "");
    _papplSystemConfigChanged(system);
    papplLog(system, PAPPL_LOGLEVEL_INFO, "The administrators' password was cleared.");
    return true;
  }
  if (password.size() < 8) {
    why = "A password needs at least 8 characters.";
    return false;
  }
  const std::string hash = hashPassword(password);
  if (hash.empty() || hash.size() >= 100) {
    why = "The password could not be hashed.";
    return false;
  }
  papplSystemSetPassword(system, hash.c_str());
  _papplSystemConfigChanged(system);
  papplLog(system, PAPPL_LOGLEVEL_INFO, "The administrators' password was set.");
  return true;
}

bool passwordIsSet() {
  return !storedHash().empty();
}

}  // namespace qv::app

// The control socket lets its clients administer without a password (the
// framework lets a domain socket through before it asks the program), and
// the socket library makes it open to every user of the machine: it is
// narrowed to the server's own user, and root, the moment it is made,
// before the server runs.
extern "C" int httpAddrListen(http_addr_t* addr, int port) {
  using Listen = int (*)(http_addr_t*, int);
  static const auto real = reinterpret_cast<Listen>(::dlsym(RTLD_NEXT, "httpAddrListen"));
  if (!real) return -1;
  const int fd = real(addr, port);
  if (fd >= 0 && addr && httpAddrFamily(addr) == AF_LOCAL &&
      ::chmod(addr->un.sun_path, 0700) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}
