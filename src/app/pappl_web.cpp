// Administration the program adds to the framework's: the Security page,
// where the administrators' password is set, changed and cleared, and the
// IPP operation through which the "password" sub-command does the same.
#include <string>

#include "app/pappl_adapter.h"

namespace qv::app {
namespace {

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
    papplClientHTMLPuts(client, "        <p>Administrators sign in with their system accounts (PAM service <code>");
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
    papplClientRespondIPP(client, IPP_STATUS_OK, *password ? "The password was set." : "The password was cleared.");
  }
  return true;
}

}  // namespace

void addWebPages(pappl_system_t* system) {
  papplSystemAddResourceCallback(system, "/security", "text/html",
                                 securityPage, nullptr);
  papplSystemAddLink(system, "Security", "/security",
                     static_cast<pappl_loptions_t>(PAPPL_LOPTIONS_OTHER | PAPPL_LOPTIONS_HTTPS_REQUIRED));
  papplSystemSetOperationCallback(system, operation, nullptr);
}

}  // namespace qv::app
