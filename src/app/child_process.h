#pragma once
// A helper program run by the printer application, such as the PDF renderer:
// started from an argument vector (no shell), its standard output read through
// a pipe, every line of its standard error handed to a callback. The process
// is always ended and reaped: by wait(), by stop(), or when the object goes.
#include <sys/types.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qv {

class ChildProcess {
 public:
  using LineCallback = std::function<void(const std::string&)>;

  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Runs argv[0], looked up on PATH unless it is a path, with standard input from /dev/null. The
  // callback gets each line of standard error, without its line feed, on a
  // thread of its own. The descriptors in inherit become its descriptors 3,
  // 4, ...; it gets no other. "" when the program runs, else why not.
  std::string start(const std::vector<std::string>& argv, LineCallback onErrorLine,
                    const std::vector<int>& inherit = {});

  // Read end of the program's standard output; -1 before start.
  int output() const { return out_; }
  pid_t pid() const { return pid_; }

  // Closes the output and waits for the program to end: its exit status, or
  // 128 + the signal that ended it.
  int wait();
  // Ends the program now: the pipe is closed, then TERM, and KILL if it is
  // still there after a grace period; then reaped. Returns what wait() would.
  int stop();

  // Kills the process group of every program still running (a server that
  // stops ends its process at once, and no program may outlive it).
  static void killAll();

 private:
  void closeOutput();
  int reap(int options);

  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = -1;
  std::thread errorReader_;
};

}  // namespace qv
