#pragma once
// The printer application's state file across stops and restarts. The
// framework writes it and reads it back, printers, defaults and jobs; the
// program makes the writing atomic and, before a start reads it, sends the
// jobs a stop interrupted back to the queue. Nothing here knows the framework
// beyond the file's lines.
#include <ctime>
#include <string>

namespace qv {

// Writes the text to the path by way of a temporary file beside it and a
// rename, so that a crash or a full disk leaves the old file whole. "" when
// done, else why not.
std::string replaceFile(const std::string& path, const std::string& text);

struct RestartJobs {
  int requeued = 0;   // printing or stopped when the server stopped: printed again
  int lost = 0;       // their documents are gone: ended aborted by the system
  std::string error;  // the file could not be read or written
};

// Job lines of the state text, made ready for a restart: a job that was
// printing (or stopped) when the server stopped waits again and prints from
// the start; a waiting or interrupted job whose spooled document is missing
// ends aborted by the system at `now`. Other lines stay as they are.
std::string restartJobLines(const std::string& text, std::time_t now, RestartJobs& counts);

// The same on the file itself.
RestartJobs prepareRestart(const std::string& path, std::time_t now);

// Whether the folder takes a new file (made and removed again): "" when it
// does, else why not.
std::string folderWritable(const std::string& folder);

}  // namespace qv
