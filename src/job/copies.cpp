#include "job/copies.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "byte_scan.h"
#include "job/band_reader.h"

namespace qv {

// Named by the time of day, as the printers' own tools name these files; the
// exclusive creation and the retries keep two filters from sharing one.
int createTempFile(std::string& path) {
  const char* dir = std::getenv("TMPDIR");
  if (!dir) dir = "/tmp";
  constexpr std::size_t kPathSize = 1024;
  char name[kPathSize];
  for (int attempt = 0; attempt < 1000; ++attempt) {
    timeval now{};
    gettimeofday(&now, nullptr);
    std::snprintf(name, kPathSize - 1, "%s/%08lx%05lx", dir, static_cast<unsigned long>(now.tv_sec),
                  static_cast<unsigned long>(now.tv_usec));
    path = name;
    // Not inherited by a program a front end starts.
    const int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool TempFile::create() {
  remove();
  fd_ = createTempFile(path_);
  // The file is a copy of the user's page: with its name gone at once, no way
  // the filter ends (a signal, a crash) can leave it behind.
  if (fd_ >= 0) ::unlink(path_.c_str());
  return fd_ >= 0;
}

bool TempFile::rewind() {
  return fd_ >= 0 && lseek(fd_, 0, SEEK_SET) == 0;
}

void TempFile::remove() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
}

void prepareTempFile(JobContext& job) {
  if (job.copyIndex == 0) {
    // "temporay" and the missing blank after the comma below are the messages
    // spoolers and their users already know; they are kept as they are.
    if (!job.tempFile.create()) std::fputs("ERROR: Unable to create a temporay file\n", stderr);
  } else {
    job.tempFile.rewind();
  }
}

void recordBand(JobContext& job, const uint8_t* rows, std::size_t length) {
  if (!job.tempFile.isOpen()) return;
  const ssize_t written = write(job.tempFile.fd(), rows, length);
  if (written < 0 || static_cast<std::size_t>(written) != length) {
    std::fputs(
        "ERROR: Writing raster data to temporary file failed,just ONE copy will be printed!\n",
        stderr);
    job.tempFile.remove();
  }
}

int playBackBand(JobContext& job, uint8_t* rows, std::size_t length) {
  if (!job.tempFile.isOpen()) return 1;
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n = read(job.tempFile.fd(), rows + got, length - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    } else {
      std::fputs("ERROR: Reading raster data from temporary file failed!\n", stderr);
      return 1;
    }
  }
  return 0;
}

int isBlankPage(JobContext& job, const JobSettings& settings, JobState& state) {
  const char* skip = lookupSetting(job.settings, "QVSkipBlank");
  if (!skip) return 0;
  state.pageFlags &= static_cast<uint16_t>(~PageFlag::kBlankSkipped);
  if (std::strcmp(skip, "ON") != 0) return 0;

  // The page's rows as the page copy reads them, or the page buffer alone.
  const std::size_t size = static_cast<std::size_t>(settings.printHeight) *
                           static_cast<std::size_t>(settings.bytesPerRow);
  const bool white =
      job.pageRows ? job.pageRows->white() : findNotByte(job.pageBuffer, 0, size, 0xFF) == size;
  if (!white) {
    ++state.nonBlankPages;
    return 0;
  }
  // A provision to save a skipped page and print it again at a later page end
  // asks for a "collate" key the settings table does not have, so it never
  // triggers and is left out.
  state.pageFlags |= PageFlag::kBlankSkipped;
  return 1;
}

}  // namespace qv
