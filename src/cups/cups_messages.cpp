/*
 * Text printed to stderr passes through an unbuffered cookie stream: write gathers it in pending_
 * up to a line feed, then emit has cupsMessage settle the prefix and sends the line to fd_. The
 * constructor swaps the global stderr and the destructor restores it, so nested objects must end
 * in reverse order.
 */
#include "cups/cups_messages.h"

#include <array>

#include "fd_io.h"

namespace qv {
namespace {

// The colon is part of the match, so "DEBUG2:" needs its own entry beside "DEBUG:".
constexpr std::array<std::string_view, 13> kPrefixes = {
    "ALERT:", "ATTR:",   "CRIT:", "DEBUG:", "DEBUG2:", "EMERG:",  "ERROR:",
    "INFO:",  "NOTICE:", "PAGE:", "PPD:",   "STATE:",  "WARNING:"};

}  // namespace

std::string cupsMessage(std::string_view line) {
  for (std::string_view prefix : kPrefixes) {
    if (line.starts_with(prefix)) return std::string(line);
  }
  constexpr std::string_view kLibraryError = "Error: ";
  if (line.starts_with(kLibraryError)) line.remove_prefix(kLibraryError.size());
  return "ERROR: " + std::string(line);
}

CupsMessages::CupsMessages(int fd) : fd_(fd) {
  const cookie_io_functions_t functions{nullptr, &CupsMessages::write, nullptr,
                                        &CupsMessages::close};
  stream_ = fopencookie(this, "w", functions);
  if (!stream_) return;  // messages then go out as they are
  std::setvbuf(stream_, nullptr, _IONBF, 0);
  previous_ = stderr;
  stderr = stream_;
}

CupsMessages::~CupsMessages() {
  if (!stream_) return;
  // Restored first, so stderr never points to a closed stream; fclose then runs close, which still
  // needs pending_ and fd_.
  stderr = previous_;
  std::fclose(stream_);
}

ssize_t CupsMessages::write(void* cookie, const char* data, std::size_t length) {
  auto* self = static_cast<CupsMessages*>(cookie);
  std::string_view text(data, length);
  // With "x" pending, "a\nb" emits "xa" and leaves "b" pending.
  for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;) {
    self->pending_.append(text.substr(0, end));
    self->emit(self->pending_);
    self->pending_.clear();
    text.remove_prefix(end + 1);
  }
  self->pending_.append(text);
  return static_cast<ssize_t>(length);
}

int CupsMessages::close(void* cookie) {
  auto* self = static_cast<CupsMessages*>(cookie);
  if (!self->pending_.empty()) self->emit(self->pending_);
  self->pending_.clear();
  return 0;
}

void CupsMessages::emit(std::string_view line) {
  // An empty line would otherwise go out as a bare "ERROR: ".
  if (line.empty()) return;
  const std::string out = cupsMessage(line) + "\n";
  writeAll(fd_, out.data(), out.size());  // one write a line: lines never interleave
}

}  // namespace qv
