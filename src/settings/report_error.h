#pragma once
// The filter's numbered errors: each code has a one-line message, and the code
// doubles as the exit status of the process.

namespace qv {

// The numbered errors; 0 is success, here as everywhere in the filter.
namespace Error {
enum : int {
  kNone = 0,
  kCannotOpen = 1,
  kInvalidOption = 2,
  kExceptionHandling = 3,
  kSectionNotFound = 4,
  kMalformedSettings = 5,  // "invalid printer name at rc-file", whatever the fault
  kMalformedPaperInfo = 6,
  kPaperNotFound = 7,
  kModelNotSupported = 8,
  kNoMemory = 9,
  kPrintPhase = 10,
  kProhibitedItem = 11,
  kOutOfRange = 12,
};
}  // namespace Error

// Writes the message of code 1..12 to standard error, in the form with the name
// where one is given and the code has one; returns code unchanged.
int reportError(int code, const char* name = nullptr);

}  // namespace qv
