#include "job/ppm_reader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fd_io.h"
#include "job/termination.h"

namespace qv {
namespace {

constexpr int kTokenMax = 70;

bool isHeaderSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

int readPageHeader(std::FILE* input) {
  char token[kTokenMax + 1] = {};
  int length = 0;
  int field = 0;  // 0 magic, 1 width, 2 height, 3 maximum
  bool anyRead = false;
  bool inComment = false;
  for (;;) {
    const int c = std::getc(input);
    if (c == EOF) return anyRead ? -1 : 1;
    anyRead = true;
    if (inComment) {
      if (c == '\n' || c == '\r') inComment = false;
      continue;
    }
    if (c == '#' && length == 0) {
      inComment = true;
      continue;
    }
    if (isHeaderSpace(c)) {
      if (length == 0) return -1;
      if (field == 0) {
        // Exactly the two bytes "P6": a token with NUL bytes in it must not
        // pass for one by comparing as a C string.
        if (length != 2 || token[0] != 'P' || token[1] != '6') return -1;
      } else {
        // Width, height and maximum are not used: the paper's printable size
        // decides how many pixels follow.
        if (field == 3) return 0;
      }
      ++field;
      std::memset(token, 0, sizeof token);
      length = 0;
      continue;
    }
    if (length == kTokenMax) return -1;  // a token longer than the buffer is malformed
    token[length++] = static_cast<char>(c);
  }
}

int allocPageBuffer(JobContext& job, std::size_t bytesPerRow, std::size_t rows) {
  if (bytesPerRow == 0) {
    std::fputs("Invalid Parameter(s).\n", stderr);
    return 1;
  }
  const std::size_t size = bytesPerRow * rows;
  if (job.pageStorage.size() != size && !job.pageStorage.allocate(size)) {
    std::fputs("ERROR: Insufficient memory!\n", stderr);
    return 1;
  }
  job.pageBuffer = job.pageStorage.data();
  return 0;
}

void freePageBuffer(JobContext& job) {
  job.pageBuffer = nullptr;
}

PpmSource::~PpmSource() {
  if (file_ != stdin) std::fclose(file_);
  if (wake_ >= 0) close(wake_);
}

bool PpmSource::open(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  if (file_ != stdin) std::fclose(file_);
  file_ = file;
  return true;
}

void PpmSource::prepare() {
  prepared_ = true;
  const int fd = fileno(file_);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || S_ISREG(st.st_mode)) return;
  // Unbuffered, the stream holds no byte ahead of the descriptor: the
  // headers are read through it a byte at a time (a dozen calls a page), the
  // pixels past it straight into the job's buffers.
  if (std::setvbuf(file_, nullptr, _IONBF, 0) != 0) return;
  stream_ = true;
  if (S_ISFIFO(st.st_mode)) enlargePipe(fd);
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

NextPage PpmSource::nextPage() {
  if (!prepared_) prepare();
  switch (readPageHeader(file_)) {
    case 0:
      return NextPage::kPage;
    case 1:
      return NextPage::kEnd;
    default:
      return NextPage::kMalformed;
  }
}

FillResult PpmSource::fill(uint8_t* buffer, std::size_t length) {
  if (!prepared_) prepare();
  if (stream_) return fillFromStream(buffer, length);
  std::size_t got = 0;
  while (got < length) {
    got += std::fread(buffer + got, 1, length - got, file_);
    if (got == length || std::feof(file_)) break;
    if (terminating()) return {Fill::kInterrupted, got};
    if (!std::ferror(file_) || errno != EINTR) break;
    std::clearerr(file_);  // another signal interrupted the read: go on
  }
  if (terminating()) return {Fill::kInterrupted, got};
  if (got == length) return {Fill::kFull, got};
  return {got == 0 ? Fill::kNothing : Fill::kShort, got};
}

FillResult PpmSource::fillFromStream(uint8_t* buffer, std::size_t length) {
  const int fd = fileno(file_);
  std::size_t got = 0;
  while (got < length) {
    if (interrupted_) return {Fill::kInterrupted, got};
    // Without the eventfd, the flag is looked at ten times a second.
    pollfd ready[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
    const int n = poll(ready, wake_ >= 0 ? 2 : 1, wake_ >= 0 ? -1 : 100);
    if (n < 0 && errno != EINTR) break;
    if (n <= 0 || (ready[0].revents == 0 && ready[1].revents != 0)) {
      if (terminating()) return {Fill::kInterrupted, got};
      continue;
    }
    const ssize_t r = ::read(fd, buffer + got, length - got);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
      break;  // the end of the input, or one that fails
    } else if (terminating()) {
      return {Fill::kInterrupted, got};
    }
  }
  if (terminating()) return {Fill::kInterrupted, got};
  if (got == length) return {Fill::kFull, got};
  return {got == 0 ? Fill::kNothing : Fill::kShort, got};
}

void PpmSource::interruptFills(bool on) {
  interrupted_ = on;
  if (wake_ < 0) return;
  uint64_t count = 1;
  if (on) {
    [[maybe_unused]] const ssize_t n = ::write(wake_, &count, sizeof count);
  } else {
    [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);  // drains it
  }
}

SourcePlace PpmSource::takeByPlace(std::size_t length) {
  const int fd = fileno(file_);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  // ftello counts what the stream has buffered ahead; seeking past the bytes
  // drops that buffer, so the next header is read from the file itself.
  const off_t at = ftello(file_);
  const auto size = static_cast<off_t>(length);
  if (at < 0 || st.st_size - at < size || fseeko(file_, at + size, SEEK_SET) != 0) return {};
  return {fd, at};
}

}  // namespace qv
