// qv-fuzz-row-seeds OUTDIR: writes the seed inputs of the row decoders' fuzz
// targets, each a row coded by the library's own coders, in the layout its
// target reads (control bytes, then the codes):
//   OUTDIR/unit_row/      plane or parameters, E, unit-coded row
//   OUTDIR/repeat_codes/  room, repeat-packed level codes
//   OUTDIR/level_codes/   E, level codes
//   OUTDIR/level_row/     E, level-coded row
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "compress/level_coder.h"
#include "compress/repeat_coder.h"
#include "compress/row_coder.h"
#include "compress/unit_coder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Plane rows of the kinds a page gives: white, solid, a screen, sparse dots,
// and a few ragged ones.
std::vector<std::pair<std::string, Bytes>> rows() {
  std::vector<std::pair<std::string, Bytes>> out;
  out.emplace_back("zero", Bytes(40, 0x00));
  out.emplace_back("solid", Bytes(40, 0xFF));
  Bytes screen(60);
  for (std::size_t i = 0; i < screen.size(); ++i) screen[i] = i % 3 == 0 ? 0x88 : 0x22;
  out.emplace_back("screen", screen);
  Bytes sparse(90, 0);
  for (std::size_t i = 0; i < sparse.size(); i += 7)
    sparse[i] = static_cast<uint8_t>(1u << (i % 8));
  out.emplace_back("sparse", sparse);
  Bytes ragged(33);
  uint32_t s = 12345;
  for (uint8_t& b : ragged) {
    s = s * 1103515245u + 12345u;
    b = static_cast<uint8_t>(s >> 16);
  }
  out.emplace_back("ragged", ragged);
  // Exposures of a fine row: edges of 0, 2, ..., 14 between 0 and 15.
  Bytes fine;
  for (int i = 0; i < 48; ++i) fine.push_back(static_cast<uint8_t>((i % 8) * 2 << 4 | 0x0F));
  fine.insert(fine.end(), 20, 0x00);
  fine.insert(fine.end(), 12, 0xFF);
  out.emplace_back("fine", fine);
  return out;
}

void write(const std::filesystem::path& dir, const std::string& name, const Bytes& control,
           const uint8_t* data, std::size_t size) {
  std::filesystem::create_directories(dir);
  const std::string path = (dir / name).string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(control.data(), 1, control.size(), f) != control.size() ||
      (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
    std::fprintf(stderr, "qv-fuzz-row-seeds: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

Bytes le16(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qv-fuzz-row-seeds OUTDIR\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  const qv::RowCoder planes[] = {qv::encodeBlackRow, qv::encodeCyanRow, qv::encodeMagentaRow,
                                 qv::encodeYellowRow};
  const char* letters = "kcmy";
  for (const auto& [name, row] : rows()) {
    const uint32_t e = static_cast<uint32_t>(row.size());
    // Unit coder: every plane's parameters, and one set of other parameters
    // (bytes 1-4 give W = 6 + 8 = 14, P = 3 and room for 244 units; see the
    // target).
    for (uint8_t p = 0; p < 4; ++p) {
      Bytes coded(qv::unitCoderRoom(e, qv::kCyanUnitCoder) + 64);
      uint8_t sum = 0;
      const uint32_t n = planes[p](row.data(), coded.data(), e, &sum);
      Bytes control{p, 0, 0, 0, 0};
      const Bytes length = le16(e);
      control.insert(control.end(), length.begin(), length.end());
      write(out / "unit_row", name + "-" + letters[p], control, coded.data(), n);
    }
    const qv::UnitCoderParams other{14, 3, 244, 1, 6, 1};
    Bytes coded(qv::unitCoderRoom(e, other));
    uint8_t sum = 0;
    const uint32_t n = qv::encodeUnitRow(row.data(), coded.data(), e, &sum, other);
    Bytes control{4, 6, 1, 2, 241};
    const Bytes length = le16(e);
    control.insert(control.end(), length.begin(), length.end());
    write(out / "unit_row", name + "-w14", control, coded.data(), n);

    // Level coder: the level codes, the packed codes and the whole coded row.
    Bytes codes(e);
    const uint32_t count = qv::encodeLevels(row.data(), e, codes.data());
    write(out / "level_codes", name, le16(e), codes.data(), count);
    Bytes packed(count + 1);
    sum = 0;
    const uint32_t packedLength = qv::packRepeats(codes.data(), count, packed.data(), &sum);
    write(out / "repeat_codes", name, le16(count), packed.data(), packedLength);
    Bytes levelRow(e + 1);
    sum = 0;
    const uint32_t levelLength = qv::encodeLevelRow(row.data(), levelRow.data(), e, &sum);
    write(out / "level_row", name, le16(e), levelRow.data(), levelLength);
  }
  return 0;
}
