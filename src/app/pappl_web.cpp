// Administration the program adds to the framework's: the Security page,
// where the administrators' password is set, changed and cleared, and the
// IPP operation through which the "password" sub-command does the same.
// And the printer's home page, which the framework serves to anyone.
#include <ctime>
#include <string>

#include "app/job_request.h"
#include "app/pappl_adapter.h"

// The framework's printer home page (exported by its library, not declared).
extern "C" void _papplPrinterWebHome(pappl_client_t* client, pappl_printer_t* printer);

namespace qv::app {
namespace {

// ---- The printer's home page.

const char* printerStateText(ipp_pstate_t state) {
  switch (state) {
    case IPP_PSTATE_PROCESSING:
      return "Printing";
    case IPP_PSTATE_STOPPED:
      return "Stopped";
    default:
      return "Idle";
  }
}

const char* jobStateText(ipp_jstate_t state) {
  switch (state) {
    case IPP_JSTATE_PENDING:
      return "Queued";
    case IPP_JSTATE_HELD:
      return "Held";
    case IPP_JSTATE_PROCESSING:
      return "Printing";
    case IPP_JSTATE_STOPPED:
      return "Stopped";
    case IPP_JSTATE_CANCELED:
      return "Canceled";
    case IPP_JSTATE_ABORTED:
      return "Aborted";
    default:
      return "Completed";
  }
}

void publicJobRow(pappl_job_t* job, void* data) {
  auto* client = static_cast<pappl_client_t*>(data);
  const ipp_jstate_t state = papplJobGetState(job);
  const std::time_t when =
      state >= IPP_JSTATE_CANCELED ? papplJobGetTimeCompleted(job) : papplJobGetTimeCreated(job);
  char time[32] = "";
  std::tm local{};
  if (when > 0 && ::localtime_r(&when, &local)) std::strftime(time, sizeof time, " at %X", &local);
  papplClientHTMLPrintf(client, "              <tr><td>%d</td><td>%d</td><td>%s%s</td></tr>\n",
                        papplJobGetID(job), papplJobGetImpressionsCompleted(job),
                        jobStateText(state), time);
}

// What everyone may see: the printer's state and configuration, and its jobs
// by number, without their names and owners (as CUPS keeps them private) and
// without the printer's actions.
void publicPrinterHome(pappl_client_t* client, pappl_printer_t* printer) {
  const ipp_pstate_t state = papplPrinterGetState(printer);
  // The printer's header sends the response's status and headers itself.
  papplClientHTMLPrinterHeader(client, printer, nullptr, state == IPP_PSTATE_PROCESSING ? 10 : 0,
                               nullptr, nullptr);
  char location[256] = "", organization[256] = "";
  papplPrinterGetLocation(printer, location, sizeof location);
  papplPrinterGetOrganization(printer, organization, sizeof organization);
  papplClientHTMLPrintf(client,
                        "      <div class=\"row\">\n"
                        "        <div class=\"col-6\">\n"
                        "          <h1 class=\"title\">Status</h1>\n"
                        "          <p>%s, %d jobs.</p>\n"
                        "          <h1 class=\"title\">Configuration</h1>\n"
                        "          <table class=\"form\">\n"
                        "            <tbody>\n"
                        "              <tr><th>Name:</th><td>",
                        printerStateText(state), papplPrinterGetNumberOfActiveJobs(printer));
  papplClientHTMLEscape(client, papplPrinterGetName(printer), 0);
  papplClientHTMLPuts(client, "</td></tr>\n              <tr><th>Location:</th><td>");
  papplClientHTMLEscape(client, *location ? location : "Not set", 0);
  papplClientHTMLPuts(client, "</td></tr>\n              <tr><th>Organization:</th><td>");
  papplClientHTMLEscape(client, *organization ? organization : "Not set", 0);
  papplClientHTMLPuts(client,
                      "</td></tr>\n"
                      "            </tbody>\n"
                      "          </table>\n"
                      "        </div>\n"
                      "        <div class=\"col-6\">\n"
                      "          <h1 class=\"title\">Jobs</h1>\n"
                      "          <p>Only administrators see the jobs' names and owners.</p>\n"
                      "          <table class=\"list\" summary=\"Jobs\">\n"
                      "            <thead>\n"
                      "              <tr><th>Job #</th><th>Pages</th><th>Status</th></tr>\n"
                      "            </thead>\n"
                      "            <tbody>\n");
  papplPrinterIterateAllJobs(printer, publicJobRow, client, 1, 20);
  papplClientHTMLPuts(client,
                      "            </tbody>\n"
                      "          </table>\n"
                      "        </div>\n"
                      "      </div>\n"
                      "    </div>\n");
  // The header without a title opens the content alone, which is closed above.
  papplClientHTMLFooter(client);
}

// The framework's page lists every job with its name and owner, and takes
// the printer's actions (pause, resume, hold new jobs, identify) as forms
// posted back to it, without asking who is there: only administrators get it.
bool printerHome(pappl_client_t* client, void* data) {
  auto* printer = static_cast<pappl_printer_t*>(data);
  if (papplClientGetMethod(client) == HTTP_STATE_POST) {
    if (papplClientHTMLAuthorize(client)) _papplPrinterWebHome(client, printer);
  } else if (isAdministrator(client)) {
    _papplPrinterWebHome(client, printer);
  } else {
    publicPrinterHome(client, printer);
  }
  return true;
}

// ---- Security.

bool securityPage(pappl_client_t* client, void*) {
  // Only an administrator sees the page: with a password set, one who gives it.
  if (!papplClientHTMLAuthorize(client)) return true;
  std::string status;
  if (papplClientGetMethod(client) == HTTP_STATE_POST) {
    cups_option_t* form = nullptr;
    const int count = papplClientGetForm(client, &form);
    if (count == 0) {
      status = "Invalid form data.";
    } else if (!papplClientIsValidForm(client, count, form)) {
      status = "Invalid form submission.";
    } else if (cupsGetOption("clear", count, form)) {
      std::string why;
      setPassword("", why);
      status = "The password was cleared: only this machine may administer the server now.";
    } else {
      const char* a = cupsGetOption("new_password", count, form);
      const char* b = cupsGetOption("new_password2", count, form);
      std::string why;
      if (!a || !b || std::string(a) != b) {
        status = "The two passwords differ.";
      } else if (!setPassword(a, why)) {
        status = why;
      } else {
        status = "The password was set.";
      }
    }
    cupsFreeOptions(count, form);
  }

  // A resource callback answers the request itself: the status line and
  // headers first, or the client reads a bare page as no HTTP at all.
  papplClientRespond(client, HTTP_STATUS_OK, nullptr, "text/html", 0, 0);
  papplClientHTMLHeader(client, "Security", 0);
  papplClientHTMLPuts(client,
                      "    <div class=\"row\">\n"
                      "      <div class=\"col-12\">\n"
                      "        <h1 class=\"title\">Security</h1>\n");
  if (!status.empty()) {
    papplClientHTMLPuts(client, "        <div class=\"banner\">");
    papplClientHTMLEscape(client, status.c_str(), 0);
    papplClientHTMLPuts(client, "</div>\n");
  }
  if (!server().authService.empty()) {
    papplClientHTMLPuts(
        client, "        <p>Administrators sign in with their system accounts (PAM service <code>");
    papplClientHTMLEscape(client, server().authService.c_str(), 0);
    papplClientHTMLPuts(client, "</code>).</p>\n");
  } else {
    papplClientHTMLPuts(
        client,
        passwordIsSet()
            ? "        <p>A password is set: administering the server, from here or from the "
              "network, asks for it.</p>\n"
            : "        <p>No password is set: only this machine may administer the server. Set "
              "one to administer it from the network too (on an encrypted connection).</p>\n");
    papplClientHTMLStartForm(client, papplClientGetURI(client), false);
    papplClientHTMLPuts(
        client,
        "        <table class=\"form\">\n"
        "          <tbody>\n"
        "            <tr><th><label for=\"new_password\">New password:</label></th><td><input "
        "type=\"password\" name=\"new_password\" autocomplete=\"new-password\" minlength=\"8\" "
        "required></td></tr>\n"
        "            <tr><th><label for=\"new_password2\">Again:</label></th><td><input "
        "type=\"password\" name=\"new_password2\" autocomplete=\"new-password\" minlength=\"8\" "
        "required></td></tr>\n"
        "            <tr><th></th><td><input type=\"submit\" value=\"Set password\"></td></tr>\n"
        "          </tbody>\n"
        "        </table>\n"
        "        </form>\n");
    if (passwordIsSet()) {
      papplClientHTMLStartForm(client, papplClientGetURI(client), false);
      papplClientHTMLPuts(client,
                          "        <input type=\"hidden\" name=\"clear\" value=\"1\"><input "
                          "type=\"submit\" value=\"Clear password\">\n"
                          "        </form>\n");
    }
  }
  papplClientHTMLPuts(client,
                      "      </div>\n"
                      "    </div>\n");
  papplClientHTMLFooter(client);
  return true;
}

// The "password" sub-command's operation: the new password in
// "qvpdl-admin-password" ("" clears it).
bool operation(pappl_client_t* client, void*) {
  ipp_t* request = papplClientGetRequest(client);
  if (ippGetOperation(request) != kSetPasswordOperation) return false;
  const http_status_t allowed = papplClientIsAuthorized(client);
  if (allowed != HTTP_STATUS_CONTINUE) {
    papplClientRespond(client, allowed, nullptr, nullptr, 0, 0);
    return true;
  }
  ipp_attribute_t* attr = ippFindAttribute(request, "qvpdl-admin-password", IPP_TAG_ZERO);
  const char* password = attr ? ippGetString(attr, 0, nullptr) : nullptr;
  if (!password) {
    papplClientRespondIPP(client, IPP_STATUS_ERROR_BAD_REQUEST, "No password given.");
    return true;
  }
  std::string why;
  if (!setPassword(password, why)) {
    papplClientRespondIPP(client, IPP_STATUS_ERROR_NOT_POSSIBLE, "%s", why.c_str());
  } else {
    papplClientRespondIPP(client, IPP_STATUS_OK,
                          *password ? "The password was set." : "The password was cleared.");
  }
  return true;
}

std::string quoted(const char* text) {
  std::string out = "\"";
  for (const char* p = text; *p; ++p) {
    if (*p == '"' || *p == '\\') out += '\\';
    out += *p;
  }
  return out + '"';
}

// Readable labels of the printer's own options and of their choices, in the
// framework's strings format: its web pages show "Toner save: On" rather than
// "toner-save: on".
const std::string& optionLabels() {
  static const std::string labels = [] {
    std::string text;
    for (const PrinterOption* option : vendorOptions()) {
      text += quoted(option->ipp) + " = " + quoted(option->text) + ";\n";
      for (const OptionChoice& choice : option->choices) {
        text += quoted((std::string(option->ipp) + "." + choice.ipp).c_str()) + " = " +
                quoted(choice.text) + ";\n";
      }
    }
    return text;
  }();
  return labels;
}

}  // namespace

void guardPrinterHome(pappl_printer_t* printer) {
  char path[256];
  papplPrinterGetPath(printer, "", path, sizeof path);
  pappl_system_t* system = papplPrinterGetSystem(printer);
  papplSystemRemoveResource(system, path);
  papplSystemAddResourceCallback(system, path, "text/html", printerHome, printer);
}

void addWebPages(pappl_system_t* system) {
  // The labels join the framework's English strings as the resource is added;
  // the resource itself goes again, for while a strings resource is there,
  // every Get-Printer-Attributes adds one more printer-strings-languages-
  // supported to the printer for good.
  papplSystemAddStringsData(system, "/qvpdl-en.strings", "en", optionLabels().c_str());
  papplSystemRemoveResource(system, "/qvpdl-en.strings");
  papplSystemAddResourceCallback(system, "/security", "text/html", securityPage, nullptr);
  papplSystemAddLink(
      system, "Security", "/security",
      static_cast<pappl_loptions_t>(PAPPL_LOPTIONS_OTHER | PAPPL_LOPTIONS_HTTPS_REQUIRED));
  papplSystemSetOperationCallback(system, operation, nullptr);
}

}  // namespace qv::app
