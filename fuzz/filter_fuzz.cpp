// The whole filter in-process, as ppmtoqvpdl runs it: a settings file, a
// paper-information file and PPM pages, all made from the input, through
// runFilter into memory. Every job the filter ends with status 0 must be one
// that inspectJob takes as valid, and a job rendered by several threads must
// be the job one thread renders, byte for byte, with the same status.
//
// Input:
//   0        the printer: one of the models, or a name no model has
//   1-22     one byte per setting, in the table's order: left out, one of its
//            values or a value it does not have; a number for the numeric ones
//   23-24    printable width, 25-26 printable height (small, or odd values;
//            at most 64 Ki pixels a page)
//   27       pages: bits 0-1 how many - 1, bit 2 the rest of the input is the
//            PPM stream itself, bit 3 pixels repeat the input (else white
//            after it), bit 4 the last page is cut short, bits 5-6 render
//            threads - 1
//   the rest pixel bytes, or the PPM stream
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "inspect/job_reader.h"
#include "job/command_line.h"
#include "job/job_context.h"
#include "output/output_stream.h"
#include "settings/media_tables.h"
#include "settings/printer_options.h"
#include "settings/settings_table.h"

namespace {

std::string numberText(const qv::SettingEntry& row, uint8_t b) {
  if (row.key == std::string_view("Copies")) {
    // Few copies, and the numbers whose low 16 bits are few copies or none.
    static constexpr const char* kCopies[] = {"1", "2", "3", "0", "-1", "65536", "65538", "x"};
    return kCopies[b % 8];
  }
  if (b <= 0x80) return std::to_string(static_cast<int>(b) - 0x40);
  static constexpr const char* kOdd[] = {"32767", "-32768", "65535", "100000", "1000", "-1000",
                                         "+5",    "5x",     "",      "--3",    "20",   "-20"};
  return kOdd[b % std::size(kOdd)];
}

int16_t sizeValue(uint16_t v, bool width) {
  if (v & 0x8000) {
    static constexpr int16_t kOddWidths[] = {0, -1, 23040, 23041, 5760, 5761, 4096, 8};
    static constexpr int16_t kOddHeights[] = {0, -5, 1, 2, 200, 65};
    return width ? kOddWidths[v % 8] : kOddHeights[v % 6];
  }
  return static_cast<int16_t>(width ? 1 + v % 1024 : 1 + v % 32);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qv::fuzz::quietMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  qv::fuzz::Reader reader(data, size);
  const uint8_t printer = reader.byte();
  std::string rc = "[";
  rc += printer % 10 < 9 ? qv::kPrinterModels[printer % 10].name : "QV-X999";
  rc += "]\n";
  const qv::SettingsTable defaults;
  for (const qv::SettingEntry& row : defaults.rows) {
    const uint8_t b = reader.byte();
    if (b == 0) continue;
    std::string value;
    if (row.valueCount == 0) {
      value = numberText(row, b);
    } else {
      const int pick = b % (row.valueCount + 1);
      value = pick < row.valueCount ? row.values[pick] : "Bogus";
    }
    rc += std::string(row.key) + "=" + value + "\n";
  }
  const int16_t width = sizeValue(reader.u16(), true);
  int16_t height = sizeValue(reader.u16(), false);
  // A page of at most 64 Ki pixels keeps a run well under a second: the widest
  // rows come a row or two at a time.
  if (width > 0 && height > 0 && int{width} * height > 65536) {
    height = static_cast<int16_t>(std::max(1, 65536 / width));
  }
  std::string pi = "QVPaperInfo 1.0 600dpi margin12pt\n";
  for (const qv::PaperSize& paper : qv::kPaperSizes) {
    pi += std::string(paper.setting) + ": " + std::to_string(width) + " " + std::to_string(height) +
          "\n";
  }
  const uint8_t pageMode = reader.byte();
  const std::span<const uint8_t> rest = reader.rest();

  std::vector<uint8_t> ppm;
  if (pageMode & 4) {
    ppm.assign(rest.begin(), rest.end());
  } else {
    const int pages = 1 + (pageMode & 3);
    const std::size_t pageBytes =
        width > 0 && height > 0 ? std::size_t(width) * std::size_t(height) * 3 : 0;
    const std::string header =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::size_t at = 0;
    for (int p = 0; p < pages; ++p) {
      ppm.insert(ppm.end(), header.begin(), header.end());
      const bool cut = (pageMode & 16) && p == pages - 1;
      for (std::size_t i = 0; i < pageBytes; ++i, ++at) {
        if (at < rest.size()) {
          ppm.push_back(rest[at]);
        } else if (cut) {
          break;
        } else {
          ppm.push_back((pageMode & 8) && !rest.empty() ? rest[at % rest.size()] : 0xFF);
        }
      }
    }
  }

  const std::string rcPath =
      qv::fuzz::writeScratch("settings", {reinterpret_cast<const uint8_t*>(rc.data()), rc.size()});
  const std::string piPath =
      qv::fuzz::writeScratch("paperinfo", {reinterpret_cast<const uint8_t*>(pi.data()), pi.size()});
  const std::string inPath = qv::fuzz::writeScratch("pages.ppm", ppm);

  const int threads = 1 + (pageMode >> 5 & 3);
  const auto run = [&](int threadCount, qv::fuzz::MemorySink& sink) {
    setenv("QVPDL_THREADS", std::to_string(threadCount).c_str(), 1);
    qv::JobContext job(sink);      // a fresh one per job: it holds all the filter keeps
    job.catchTermination = false;  // libFuzzer owns the signals
    const char* argv[] = {"ppmtoqvpdl",   "-rc",          rcPath.c_str(), "-pi",
                          piPath.c_str(), inPath.c_str(), nullptr};
    return qv::runFilter(6, const_cast<char**>(argv), job);
  };
  qv::fuzz::MemorySink sink;
  const int status = run(threads, sink);
  if (threads > 1) {
    qv::fuzz::MemorySink alone;
    const int aloneStatus = run(1, alone);
    QV_FUZZ_CHECK(status == aloneStatus && sink.bytes == alone.bytes,
                  "%d threads: status %d, %zu bytes; one thread: status %d, %zu bytes\n"
                  "settings:\n%spaper %d x %d",
                  threads, status, sink.bytes.size(), aloneStatus, alone.bytes.size(), rc.c_str(),
                  width, height);
  }
  if (status != 0) return 0;

  qv::JobInfo info;
  qv::InspectError error;
  qv::InspectOptions options;
  options.keepPlanes = false;
  if (!qv::inspectJob(sink.bytes, info, error, options)) {
    qv::fuzz::fail(
        "status 0, but the job (%zu bytes) is not valid: %s at byte %zu\n"
        "settings:\n%spaper %d x %d",
        sink.bytes.size(), error.what.c_str(), error.offset, rc.c_str(), width, height);
  }
  return 0;
}
