/*
 * Checks and records the text at the front of a job, so that decoding of the binary stream can
 * start at a known offset. readPjlHeader works from offset 0: it demands the UEL, then stores one
 * PJL line after another in JobInfo until a line enters QVPDL. readStreamHeader continues from the
 * pos left there and matches one line against the expected text and version. Both stop at the
 * first fault and report it through fail with its offset in the job.
 */
#include "inspect/pjl_header.h"

#include <cstring>
#include <string>
#include <string_view>

#include "inspect/dump_lines.h"
#include "inspect/fault.h"
#include "inspect/stream_tokens.h"
#include "output/vocabulary.h"

namespace qv {
namespace {

constexpr std::size_t kMaxPjlLine = 4096;

}  // namespace

bool atUel(std::span<const uint8_t> job, std::size_t at) {
  // Comparing the bytes left, instead of adding to at, cannot overflow for a large at; the first
  // test keeps the subtraction from wrapping below zero.
  return at < job.size() && job.size() - at >= pcl::kUelLength &&
         std::memcmp(job.data() + at, pcl::kUel, pcl::kUelLength) == 0;
}

bool readPjlHeader(std::span<const uint8_t> job, JobInfo& info, std::size_t& pos,
                   InspectError& error, const InspectOptions& options) {
  if (!atUel(job, 0)) return fail(error, 0, "the job does not begin with the UEL (ESC %-12345X)");
  dumpLine(options, 0, "UEL");
  pos = pcl::kUelLength;
  for (;;) {
    const std::size_t start = pos;
    std::size_t end = start;
    // The length bound turns down a job without an LF early instead of walking it to its end.
    while (end < job.size() && job[end] != '\n' && end - start <= kMaxPjlLine) {
      const uint8_t c = job[end];
      if (c == '\r') return fail(error, end, "PJL line holds a CR: PJL lines end in LF alone");
      if (!printable(c)) return fail(error, end, "PJL line holds the byte " + hexByte(c));
      ++end;
    }
    if (end >= job.size()) return fail(error, start, "input ends inside the PJL header");
    if (job[end] != '\n') {
      return fail(error, start, "PJL line longer than " + std::to_string(kMaxPjlLine) + " bytes");
    }
    const std::string line(job.begin() + static_cast<std::ptrdiff_t>(start),
                           job.begin() + static_cast<std::ptrdiff_t>(end));
    // A bare "@PJL" passes and so does "@PJL SET A=1", but "@PJLX" fails because a fifth character
    // has to be a space. An empty line fails too.
    if (line.compare(0, 4, "@PJL") != 0 || (line.size() > 4 && line[4] != ' ')) {
      return fail(error, start, "PJL line does not begin with \"@PJL\"");
    }
    info.pjl.push_back(line);
    dumpLine(options, start, "PJL " + line);
    // pos moves past the LF before the line is interpreted, so the ENTER branch can return with
    // pos already at the stream header.
    pos = end + 1;
    static constexpr std::string_view kEnter = "@PJL ENTER LANGUAGE=";
    static constexpr std::string_view kSet = "@PJL SET ";
    if (line.starts_with(kEnter)) {
      // Stored before it is compared, so info names the language even when it is refused. The
      // match is exact: a trailing space is enough to fail.
      info.language = line.substr(kEnter.size());
      if (info.language != "QVPDL") {
        return fail(error, start,
                    "the job enters the language \"" + info.language + "\", not QVPDL");
      }
      return true;
    }
    if (line.starts_with(kSet)) {
      const std::string rest = line.substr(kSet.size());
      // The split is at the first '=', so "A=B=C" gives the name "A" and the value "B=C". A
      // repeated name is appended again, not merged.
      const std::size_t eq = rest.find('=');
      if (eq == std::string::npos) {
        info.settings.emplace_back(rest, "");
      } else {
        info.settings.emplace_back(rest.substr(0, eq), rest.substr(eq + 1));
      }
    }
  }
}

bool readStreamHeader(std::span<const uint8_t> job, JobInfo& info, std::size_t& pos,
                      InspectError& error, const InspectOptions& options) {
  // The header names the version with a semicolon where the version has its dot.
  std::string expected = std::string(pcl::kStreamHeaderText) + pcl::kStreamVersion;
  // Only the last dot changes: text ending in "3.0" would be looked for as "3;0".
  const std::size_t dot = expected.rfind('.');
  if (dot != std::string::npos) expected[dot] = ';';
  const std::size_t start = pos;
  const std::size_t n = expected.size();
  // The extra byte in n + 1 guarantees that job[at] below, the byte after the matched text,
  // exists.
  if (start >= job.size() || job.size() - start < n + 1 ||
      std::memcmp(job.data() + start, expected.data(), n) != 0) {
    return fail(error, start, "no stream header line \"" + expected + "\"");
  }
  std::size_t at = start + n;
  if (job[at] == ';') {
    // The increment skips the semicolon, so the stored comment starts after it. A semicolon
    // followed directly by LF gives an empty comment.
    const std::size_t commentStart = ++at;
    while (at < job.size() && job[at] != '\n' && at - commentStart <= kMaxPjlLine) {
      if (!printable(job[at])) {
        return fail(error, at, "stream header comment holds the byte " + hexByte(job[at]));
      }
      ++at;
    }
    if (at >= job.size() || job[at] != '\n') {
      return fail(error, start, "stream header line does not end in LF");
    }
    info.streamComment.assign(job.begin() + static_cast<std::ptrdiff_t>(commentStart),
                              job.begin() + static_cast<std::ptrdiff_t>(at));
  } else if (job[at] != '\n') {
    return fail(error, at, "stream header line does not end in LF after \"" + expected + "\"");
  }
  dumpLine(options, start,
           "stream header \"" + expected +
               (info.streamComment.empty() ? "" : ";" + info.streamComment) + "\"");
  pos = at + 1;
  return true;
}

}  // namespace qv
