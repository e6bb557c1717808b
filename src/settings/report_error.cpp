/*
 * Writes the one-line message of an error code to standard error and hands the code back, so a
 * caller can report and return in one statement.
 */
#include "settings/report_error.h"

#include <cstdio>
#include <iterator>

namespace qv {
namespace {

struct ErrorForms {
  const char* withName;  // "%s" stands for the name
  const char* withoutName;
};

// Indexed by code, so the rows must keep the order of the Error enum. Each row after the first
// needs at least one form, since reportError falls back from one to the other.
constexpr ErrorForms kForms[] = {
    {nullptr, nullptr},
    {"Error: %s :cannot open file !!\n", "Error: cannot open file !!\n"},
    {"Error: %s :invalid option !!\n", "Error: invalid option !!\n"},
    {nullptr, "Error: exception handling !!\n"},
    {nullptr, "Error: section not found !!\n"},
    {nullptr, "Error: invalid printer name at rc-file !!\n"},
    {"Error: %s :invalid format found in paperinf !!\n", nullptr},
    {"Error: %s: paper info not found in paperinf !!\n", nullptr},
    {"Error: %s: this model is not supported !!\n", nullptr},
    {nullptr, "Error: memory allocation failed !!\n"},
    {nullptr, "Error: error occurred at print phase !!\n"},
    {"Error: %s :prohibited item is selected !!\n", "Error: prohibited item is selected !!\n"},
    {"Error: %s :out of setting range !!\n", "Error: out of setting range !!\n"},
};

}  // namespace

int reportError(int code, const char* name) {
  if (code <= 0 || code >= static_cast<int>(std::size(kForms))) return code;
  const ErrorForms& forms = kForms[code];
  // A code with only a named form prints an empty name when none is given.
  if (forms.withName && (name || !forms.withoutName)) {
    std::fprintf(stderr, forms.withName, name ? name : "");
  } else {
    std::fputs(forms.withoutName, stderr);
  }
  return code;
}

}  // namespace qv
