#pragma once
// Small helpers shared by the tests: temporary folders, files, captured streams
// and running the built programs.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qv::test {

using Bytes = std::vector<uint8_t>;

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvtest-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    if (!made) throw std::runtime_error("cannot make a temporary folder " + pattern);
    path_ = made;
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(file(name), std::ios::binary) << text;
    return file(name);
  }
  std::string write(const std::string& name, const Bytes& bytes) const {
    std::ofstream(file(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return file(name);
  }

 private:
  std::string path_;
};

inline Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A FILE* that collects what is written to it in memory.
class MemoryFile {
 public:
  MemoryFile() : file_(open_memstream(&data_, &size_)) {}
  ~MemoryFile() {
    std::fclose(file_);
    std::free(data_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  std::FILE* get() const { return file_; }
  Bytes bytes() {
    std::fflush(file_);
    return Bytes(data_, data_ + size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

// A FILE* reading the given bytes.
inline std::FILE* readerOf(const Bytes& bytes, TempDir& dir, const std::string& name = "input") {
  return std::fopen(dir.write(name, bytes).c_str(), "rb");
}

inline Bytes toBytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A binary PPM page of w x h pixels, every pixel (r, g, b).
inline Bytes ppmPage(int w, int h, uint8_t r = 255, uint8_t g = 255, uint8_t b = 255) {
  Bytes page = toBytes("P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n");
  for (long i = 0; i < static_cast<long>(w) * h; ++i) {
    page.push_back(r);
    page.push_back(g);
    page.push_back(b);
  }
  return page;
}

struct RunResult {
  int status = -1;
  Bytes out;
  std::string err;
};

// Runs a command line through the shell with the given standard input file (or
// none), collecting standard output and standard error.
inline RunResult run(const std::string& command, const std::string& stdinPath = "/dev/null") {
  TempDir dir;
  const std::string out = dir.file("stdout"), err = dir.file("stderr");
  const std::string line = command + " <'" + stdinPath + "' >'" + out + "' 2>'" + err + "'";
  const int raw = std::system(line.c_str());
  RunResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = readFile(out);
  const Bytes e = readFile(err);
  r.err.assign(e.begin(), e.end());
  return r;
}

// A program whose standard input is a pipe the test writes to, with its
// standard output and error in files, for tests that signal a program while
// it waits for input.
class PipedProcess {
 public:
  // args[0] is the program; the environment gains the given variables; the
  // program runs in workDir when one is given.
  PipedProcess(const std::vector<std::string>& args, const std::string& outPath,
               const std::string& errPath, const std::vector<std::string>& env = {},
               const std::string& workDir = "") {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[0], 0);
      close(fds[0]);
      close(fds[1]);
      if (!freopen(outPath.c_str(), "wb", stdout) || !freopen(errPath.c_str(), "wb", stderr))
        _exit(99);
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(98);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(97);
    }
    close(fds[0]);
    input_ = fds[1];
  }
  ~PipedProcess() {
    closeInput();
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  PipedProcess(const PipedProcess&) = delete;
  PipedProcess& operator=(const PipedProcess&) = delete;

  bool started() const { return pid_ > 0 && input_ >= 0; }
  bool write(const Bytes& bytes) const {
    return ::write(input_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  void signal(int number) const { kill(pid_, number); }
  void closeInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }
  // The wait status once the program ends, or -1 when it has not ended within
  // the limit (it is then killed).
  int waitFor(std::chrono::seconds limit) {
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() - start > limit) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ended_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  bool ended_ = false;
};

}  // namespace qv::test
