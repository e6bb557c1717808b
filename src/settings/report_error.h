#pragma once
// The filter's numbered errors: each code has a one-line message, and the code
// doubles as the exit status of the process.

namespace qv {

// Writes the message of code 1..12 to standard error, in the form with the name
// where one is given and the code has one; returns code unchanged.
int reportError(int code, const char* name = nullptr);

}  // namespace qv
