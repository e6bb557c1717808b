#include "job/copies.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "byte_scan.h"

namespace qv {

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
    const int fd = open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

void prepareTempFile(JobContext& job) {
  if (job.copyIndex == 0) {
    job.tempFd = createTempFile(job.tempFilePath);
    if (job.tempFd < 0) std::fputs("ERROR: Unable to create a temporay file\n", stderr);
  } else if (job.tempFd >= 0) {
    lseek(job.tempFd, 0, SEEK_SET);
  }
}

void removeTempFile(JobContext& job) {
  if (job.tempFd < 0) return;
  close(job.tempFd);
  std::remove(job.tempFilePath.c_str());
  job.tempFd = -1;
}

void recordBand(JobContext& job, std::size_t length) {
  if (job.tempFd < 0) return;
  const ssize_t written = write(job.tempFd, job.pageBuffer, length);
  if (written < 0 || static_cast<std::size_t>(written) != length) {
    std::fputs(
        "ERROR: Writing raster data to temporary file failed,just ONE copy will be printed!\n",
        stderr);
    removeTempFile(job);
  }
}

int playBackBand(JobContext& job, std::size_t length) {
  if (job.tempFd < 0) return 1;
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n = read(job.tempFd, job.pageBuffer + got, length - got);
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

  const std::size_t size = static_cast<std::size_t>(settings.printHeight) *
                           static_cast<std::size_t>(settings.bytesPerRow);
  if (findNotByte(job.pageBuffer, 0, size, 0xFF) != size) {
    ++state.nonBlankPages;
    return 0;
  }
  // The provision to save a skipped page for a later replay never triggers with
  // this settings table (it asks for a "collate" key the table does not have).
  state.pageFlags |= PageFlag::kBlankSkipped;
  return 1;
}

int replaySavedPage(JobContext&, const JobSettings&, JobState& state) {
  state.pageFlags &= static_cast<uint16_t>(~PageFlag::kBlankSkipped);
  return 0;
}

void freeSavedPage(JobContext&) {}

}  // namespace qv
