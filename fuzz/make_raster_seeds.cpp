// qv-fuzz-raster-seeds OUTDIR: writes the seed inputs of the raster targets,
// small raster streams of every format and byte order written by the tests'
// own encoder, in the layout each target reads (control bytes, then the
// stream):
//   OUTDIR/raster_source/  printable size, mode, stream
//   OUTDIR/raster_job/     model, job attributes, printable size, document
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/job_request.h"
#include "app/render_protocol.h"
#include "common/raster_encode.h"

namespace {

using qv::test::Bytes;
using qv::test::EncodedPage;
using qv::test::Stream;

void put16(Bytes& out, unsigned v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

bool save(const std::filesystem::path& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// A page as the PPD's raster would have it: the card's size name, the
// model, and two of the printer's own options.
cups_page_header2_t cupsPage(cups_cspace_t space, unsigned colours, unsigned w, unsigned h) {
  cups_page_header2_t hd = qv::test::streamHeader(space, colours, 8, w, h);
  std::strcpy(hd.cupsPageSizeName, "3x5");
  std::strcpy(hd.cupsString[0], "qvc520");
  hd.PageSize[0] = 216;
  hd.PageSize[1] = 360;
  hd.ImagingBoundingBox[0] = hd.ImagingBoundingBox[1] = 12;
  hd.ImagingBoundingBox[2] = 204;
  hd.ImagingBoundingBox[3] = 348;
  hd.cupsInteger[1] = 2;  // toner save
  hd.cupsInteger[6] = 2;  // skip blank pages
  hd.NumCopies = 2;
  hd.Duplex = CUPS_TRUE;
  return hd;
}

// A page of a PWG or Apple raster document: the whole sheet, no names.
cups_page_header2_t sheetPage(cups_cspace_t space, unsigned w, unsigned h) {
  cups_page_header2_t hd = qv::test::streamHeader(space, space == CUPS_CSPACE_SW ? 1 : 3, 8, w, h);
  std::strcpy(hd.MediaClass, "PwgRaster");
  return hd;
}

EncodedPage page(const cups_page_header2_t& h, unsigned seed) {
  return {h, qv::test::patternLines(h, seed)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qv-fuzz-raster-seeds OUTDIR\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out / "raster_source");
  std::filesystem::create_directories(out / "raster_job");
  bool ok = true;

  const cups_page_header2_t rgb = cupsPage(CUPS_CSPACE_RGB, 3, 48, 16);
  const cups_page_header2_t gray = cupsPage(CUPS_CSPACE_SW, 1, 40, 12);
  const cups_page_header2_t srgb = sheetPage(CUPS_CSPACE_SRGB, 52, 14);
  const cups_page_header2_t sgray = sheetPage(CUPS_CSPACE_SW, 30, 20);

  // The filter's streams: a printable size of 40 x 12 and the mode byte.
  struct SourceSeed {
    const char* name;
    Stream kind;
    bool bigEndian;
    std::vector<EncodedPage> pages;
    uint8_t mode;
    std::size_t cutAt = 0;  // keep this many bytes of the stream; 0 keeps all
  };
  const SourceSeed sources[] = {
      {"v3-little-two-pages", Stream::kV3, false, {page(rgb, 1), page(gray, 2)}, 0},
      {"v3-big-pipe", Stream::kV3, true, {page(gray, 3)}, 1 | 6 << 1},
      {"v2-little", Stream::kV2, false, {page(rgb, 4), page(rgb, 4)}, 0},
      {"v2-big-pipe-cut", Stream::kV2, true, {page(gray, 5), page(gray, 6)}, 1 | 40 << 1, 2500},
      {"v1-big", Stream::kV1, true, {page(rgb, 7)}, 0},
      {"pwg", Stream::kV2, true, {page(srgb, 8), page(sgray, 9)}, 0},
      {"apple", Stream::kApple, true, {page(srgb, 10), page(sgray, 11)}, 1 | 127 << 1},
  };
  for (const SourceSeed& s : sources) {
    Bytes seed;
    put16(seed, 40 - 1);
    put16(seed, 12 - 1);
    seed.push_back(s.mode);
    Bytes stream = qv::test::encodedStream(s.kind, s.bigEndian, s.pages, nullptr,
                                           s.kind == Stream::kApple ? 2 : 0);
    if (s.cutAt) stream.resize(s.cutAt);
    seed.insert(seed.end(), stream.begin(), stream.end());
    ok = save(out / "raster_source" / s.name, seed) && ok;
  }

  // The application's documents, with attributes: model, format, copies
  // (bit 3 uncollated, bit 4 canceled), media, source, type, colour mode,
  // quality, sides, then the vendor attributes (1 picks each one's first
  // keyword or the number -95), the printable size and the cancel line.
  struct JobSeed {
    const char* name;
    Bytes attributes;  // the eight bytes after the model
    bool vendor;
    Stream kind;
    std::vector<EncodedPage> pages;
    std::size_t cutAt = 0;
  };
  const JobSeed jobs[] = {
      {"pwg-two-pages",
       {0, 0, 0, 0, 0, 1, 0, 0},
       false,
       Stream::kV2,
       {page(srgb, 1), page(sgray, 2)}},
      {"pwg-copies-duplex", {0, 1, 2, 1, 1, 2, 1, 1}, true, Stream::kV2, {page(srgb, 3)}},
      {"apple-uncollated",
       {1, 1 | 8, 3, 2, 2, 0, 0, 2},
       false,
       Stream::kApple,
       {page(sgray, 4), page(srgb, 5)}},
      {"pwg-canceled",
       {0, 1 | 16, 0, 0, 0, 0, 0, 0},
       false,
       Stream::kV2,
       {page(srgb, 6), page(srgb, 7)}},
      {"pwg-cut",
       {0, 2, 0, 0, 0, 2, 1, 0},
       true,
       Stream::kV2,
       {page(srgb, 8), page(sgray, 9)},
       2600},
      {"png-format", {2, 2, 5, 0, 0, 0, 0, 1}, false, Stream::kV2, {page(sgray, 10)}},
  };
  const std::size_t vendorCount = qv::vendorOptions().size();
  for (std::size_t i = 0; i < std::size(jobs); ++i) {
    const JobSeed& j = jobs[i];
    Bytes seed;
    seed.push_back(static_cast<uint8_t>(i + 1));  // the model
    seed.insert(seed.end(), j.attributes.begin(), j.attributes.end());
    for (std::size_t v = 0; v < vendorCount; ++v) seed.push_back(j.vendor ? 1 : 0);
    put16(seed, 40 - 1);
    put16(seed, 12 - 1);
    if (j.attributes[1] & 16) put16(seed, 30);  // cancel after 30 lines
    Bytes document = qv::test::encodedStream(j.kind, true, j.pages);
    if (j.cutAt) document.resize(j.cutAt);
    seed.insert(seed.end(), document.begin(), document.end());
    ok = save(out / "raster_job" / j.name, seed) && ok;
  }
  // A renderer's pages of a PDF document (bit 5 of the copies byte): its
  // messages, then the memory of the bands they point into. A colour and a
  // grey page of 40 x 12 in bands of four rows, two copies on two sides, and
  // a renderer that ends inside a page.
  const auto message = [](qv::render::Kind kind, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const qv::render::Message m{kind, a, b, c, d};
    const auto* bytes = reinterpret_cast<const char*>(&m);
    return std::string(bytes, sizeof m);
  };
  const auto page = [&](unsigned channels) {
    std::string m =
        message(qv::render::Kind::kPage, 40, 12,
                static_cast<uint32_t>(qv::render::slotRowBytes(40, channels)), channels);
    for (uint32_t band = 0; band < 3; ++band)
      m += message(qv::render::Kind::kBand, band % 2, 4, 0, 0);
    return m;
  };
  const std::string bands = std::string(4 * 128, '\x60') + std::string(4 * 128, '\x20');
  const struct {
    const char* name;
    uint8_t copies;
    std::string document;
  } rendered[] = {
      {"rendered-two-pages", 32, std::string(1, 8) + page(3) + page(1) + bands},
      {"rendered-copies-duplex", 32 | 2, std::string(1, 12) + page(3) + page(3) + page(1) + bands},
      {"rendered-cut", 32 | 1, std::string(1, 6) + page(3) + page(1).substr(0, 40) + bands},
  };
  for (const auto& r : rendered) {
    Bytes seed = {1, 4, r.copies, 0, 0, 0, 0, 0, 1};
    for (std::size_t v = 0; v < vendorCount; ++v) seed.push_back(0);
    put16(seed, 40 - 1);
    put16(seed, 12 - 1);
    seed.insert(seed.end(), r.document.begin(), r.document.end());
    ok = save(out / "raster_job" / r.name, seed) && ok;
  }
  if (!ok) std::fprintf(stderr, "qv-fuzz-raster-seeds: cannot write the seeds in %s\n", argv[1]);
  return ok ? 0 : 1;
}
