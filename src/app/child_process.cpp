#include "app/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

extern char** environ;

namespace qv {
namespace {

// Closes a descriptor once, whatever owns it.
class Fd {
 public:
  Fd() = default;
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
  bool open() {
    int fds[2];
    // Close-on-exec: a program another job starts meanwhile must not hold
    // this pipe open, or its reader would never see the end.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read.reset(fds[0]);
    write.reset(fds[1]);
    return true;
  }
};

void readLines(int fd, const ChildProcess::LineCallback& onLine) {
  std::string pending;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      if (onLine) onLine(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
  if (!pending.empty() && onLine) onLine(pending);
  ::close(fd);
}

// The process groups of the programs running now.
std::mutex runningMutex;
std::set<pid_t> running;

}  // namespace

void ChildProcess::killAll() {
  std::lock_guard lock(runningMutex);
  for (const pid_t group : running) ::kill(-group, SIGKILL);
}

ChildProcess::~ChildProcess() {
  stop();
}

std::string ChildProcess::start(const std::vector<std::string>& argv, LineCallback onErrorLine,
                                const std::vector<int>& inherit) {
  if (argv.empty()) return "no program to run";
  // The descriptors it inherits, where none of them is overwritten by the
  // one before it on the way to 3, 4, ...
  const int firstFree = 3 + static_cast<int>(inherit.size());
  std::vector<Fd> high(inherit.size());
  for (std::size_t i = 0; i < inherit.size(); ++i) {
    high[i].reset(::fcntl(inherit[i], F_DUPFD_CLOEXEC, firstFree));
    if (high[i].get() < 0) return std::string("cannot pass a descriptor: ") + std::strerror(errno);
  }
  Pipe out, err;
  if (!out.open() || !err.open()) return std::string("cannot make a pipe: ") + std::strerror(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.write.get(), 2);
  for (std::size_t i = 0; i < high.size(); ++i)
    posix_spawn_file_actions_adddup2(&actions, high[i].get(), 3 + static_cast<int>(i));
  // Nothing of the server's (its sockets, other jobs' files) goes with it.
  posix_spawn_file_actions_addclosefrom_np(&actions, firstFree);

  // The server ignores SIGPIPE and blocks signals in its threads; the program
  // starts with the defaults, so that a reader that goes away ends it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // A group of its own: whatever it starts is ended with it.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (failed != 0) return "cannot run " + argv[0] + ": " + std::strerror(failed);

  pid_ = pid;
  {
    std::lock_guard lock(runningMutex);
    running.insert(pid);
  }
  status_ = -1;
  out_ = out.read.release();
  const int errFd = err.read.release();
  errorReader_ = std::thread(readLines, errFd, std::move(onErrorLine));
  return "";
}

void ChildProcess::closeOutput() {
  if (out_ >= 0) ::close(out_);
  out_ = -1;
}

int ChildProcess::reap(int options) {
  if (pid_ < 0) return status_;
  // Wait without reaping, so that the group's id cannot go to another
  // process before what the program left running in it is ended.
  siginfo_t info{};
  int r;
  while ((r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | options)) < 0 &&
         errno == EINTR) {
  }
  if (r == 0 && info.si_pid == 0) return -1;  // still running
  ::kill(-pid_, SIGKILL);
  int raw = 0;
  while ((r = ::waitpid(pid_, &raw, 0)) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard lock(runningMutex);
    running.erase(pid_);
  }
  pid_ = -1;
  if (r < 0) {
    status_ = 127;  // reaped elsewhere; nothing more to learn
  } else {
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }
  // Its standard error has ended with its group.
  if (errorReader_.joinable()) errorReader_.join();
  return status_;
}

int ChildProcess::wait() {
  // A program still writing to a reader that has stopped gets EPIPE instead
  // of blocking for ever.
  closeOutput();
  return reap(0);
}

int ChildProcess::stop() {
  closeOutput();
  if (pid_ < 0) {
    if (errorReader_.joinable()) errorReader_.join();
    return status_;
  }
  ::kill(-pid_, SIGTERM);
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(1);
  while (Clock::now() < deadline) {
    const int status = reap(WNOHANG);
    if (pid_ < 0) return status;
    ::usleep(10000);
  }
  ::kill(-pid_, SIGKILL);
  return reap(0);
}

}  // namespace qv
