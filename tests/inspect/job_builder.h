#pragma once
// Builds whole jobs for the inspector tests with the filter's own writers
// (job header and trailer, pages, stream writers) and coders, and image blocks
// laid out byte by byte as the printer expects them. Records where things went
// so that tests can damage a job at a known place.
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/test_util.h"
#include "compress/level_coder.h"
#include "compress/unit_coder.h"
#include "inspect/job_reader.h"
#include "output/device_context.h"
#include "output/job_header.h"
#include "output/output_stream.h"
#include "output/page.h"
#include "output/stream_writer.h"

namespace qv::test {

// The coded bytes of one plane row, as the filter's renderer would code it.
inline Bytes codeRow(int plane, bool fine, const Bytes& row) {
  const uint32_t e = static_cast<uint32_t>(row.size());
  Bytes out(e + 4096);
  uint8_t sum = 0;
  uint32_t n = 0;
  if (fine) {
    n = encodeLevelRow(row.data(), out.data(), e, &sum);
  } else {
    switch (plane) {
      case kPlaneC:
        n = encodeCyanRow(row.data(), out.data(), e, &sum);
        break;
      case kPlaneM:
        n = encodeMagentaRow(row.data(), out.data(), e, &sum);
        break;
      case kPlaneY:
        n = encodeYellowRow(row.data(), out.data(), e, &sum);
        break;
      default:
        n = encodeBlackRow(row.data(), out.data(), e, &sum);
        break;
    }
  }
  out.resize(n);
  return out;
}

inline void putBe16(Bytes& b, std::size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

// Sets the last byte so that the block sums to 0 modulo 256.
inline void fixChecksum(Bytes& block) {
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < block.size(); ++i) sum += block[i];
  block.back() = static_cast<uint8_t>(256 - sum % 256);
}

// An image block of already coded rows: header, entries, terminator, checksum.
inline Bytes blockOf(int plane, bool fine, uint32_t rowBytes, const std::vector<Bytes>& coded) {
  static constexpr uint8_t kPeriod[] = {2, 2, 4, 2};  // by plane number K, C, M, Y
  static constexpr uint8_t kUnitBits[] = {12, 20, 10, 12};
  Bytes b(14, 0);
  b[1] = fine ? 12 : 4;
  b[2] = fine ? 0 : kPeriod[plane];
  b[3] = fine ? 0 : kUnitBits[plane];
  putBe16(b, 4, rowBytes);
  putBe16(b, 6, static_cast<uint32_t>(coded.size()));
  for (const Bytes& c : coded) {
    const std::size_t at = b.size();
    const std::size_t padded = (c.size() + 3) / 4 * 4;
    b.resize(at + 4 + padded, 0);
    putBe16(b, at, static_cast<uint32_t>(c.size()));
    std::copy(c.begin(), c.end(), b.begin() + static_cast<std::ptrdiff_t>(at + 2));
    putBe16(b, at + 2 + padded, static_cast<uint32_t>(c.size()));
  }
  b.resize(b.size() + 3, 0);
  const uint32_t length = static_cast<uint32_t>(b.size());
  for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
  fixChecksum(b);
  return b;
}

inline Bytes blockOfRows(int plane, bool fine, const std::vector<Bytes>& rows) {
  std::vector<Bytes> coded;
  for (const Bytes& r : rows) coded.push_back(codeRow(plane, fine, r));
  return blockOf(plane, fine, rows.empty() ? 0 : static_cast<uint32_t>(rows[0].size()), coded);
}

// Where the parts of the last block written went, as job offsets.
struct BlockPlace {
  std::size_t readImage = 0;  // the ReadImage operator
  std::size_t data = 0;       // the embedded data tag
  std::size_t block = 0;      // the block's first byte
  std::size_t size = 0;       // the block's length
};

class JobBuilder {
 public:
  explicit JobBuilder(bool fine = false, bool color = true) : out_(file_.get()) {
    device.out = &out_;
    device.renderMode = color ? 2 : 1;
    device.monochrome = !color;
    device.color.fineMode = fine ? 1 : 0;
    device.pageSize = 9;  // A4
    device.mediaSource = 1;
    device.copies = 1;
    device.imageRows = 0;
  }

  bool fine() const { return device.color.fineMode == 1; }

  JobBuilder& header(const char* improveOutput = "OFF") {
    writeJobHeader(device, improveOutput);
    return *this;
  }
  JobBuilder& beginPage() {
    pages.push_back(offset());
    writePageBegin(device);
    return *this;
  }
  // The image attributes as the renderer writes them, for an image of
  // paddedWidth x rows pixels.
  JobBuilder& beginImage(uint32_t paddedWidth, uint32_t rows) {
    writeColorMapping(out_, 0);
    writeColorDepth(out_, fine() ? 1 : 0);
    writeSourceWidth(out_, paddedWidth);
    writeSourceHeight(out_, rows);
    writeDestinationSize(out_, paddedWidth, rows);
    const std::array<uint16_t, 23> table = planeTable();
    writeVendorParamArray(out_, table.data(), 23);
    writePageCopies(out_, pageCopyCount(device));
    imageAt = offset();
    writeBeginImage(out_);
    device.imageOpen = 1;
    return *this;
  }
  // Sends an already built block with the ReadImage attributes.
  JobBuilder& readImage(int plane, uint32_t startLine, uint32_t rows, const Bytes& block) {
    writeStartLine(out_, startLine);
    writeBlockHeight(out_, rows);
    writeCompressMode(out_, 1);
    writeVendorParam(out_, static_cast<uint32_t>(plane));
    last.readImage = offset();
    writeReadImage(out_);
    last.data = offset();
    writeEmbeddedData(out_, static_cast<uint32_t>(block.size()), block.data());
    last.block = offset() - block.size();
    last.size = block.size();
    blocks.push_back(last);
    return *this;
  }
  // Codes the rows with the plane's coder and sends them as one block.
  JobBuilder& rows(int plane, uint32_t startLine, const std::vector<Bytes>& plain) {
    return readImage(plane, startLine, static_cast<uint32_t>(plain.size()),
                     blockOfRows(plane, fine(), plain));
  }
  JobBuilder& endPage() {
    endPageAt = offset();
    writePageEnd(device);
    return *this;
  }
  // A page end with a copy count of its own, as another producer might write.
  JobBuilder& endPageWithCopies(uint32_t copies) {
    endPageAt = offset();
    writeEndImage(out_);
    device.imageOpen = 0;
    writePageCopies(out_, copies);
    writeEndPage(out_);
    return *this;
  }
  JobBuilder& trailer() {
    trailerAt = offset();
    writeJobTrailer(device);
    return *this;
  }
  JobBuilder& raw(const Bytes& bytes) {
    writeBytes(out_, bytes.data(), bytes.size());
    return *this;
  }

  // The builder only appends, so the stream's position is its size; asking so
  // spares a copy of the job at every offset taken.
  std::size_t offset() { return static_cast<std::size_t>(std::ftell(file_.get())); }
  Bytes bytes() { return file_.bytes(); }

  std::array<uint16_t, 23> planeTable() const {
    std::array<uint16_t, 23> t{0, 3, static_cast<uint16_t>(device.monochrome ? 0 : 1)};
    static constexpr uint16_t kNormal[] = {524, 532, 1034, 524};  // K, C, M, Y
    for (int plane = 0; plane < 4; ++plane) {
      const std::size_t at = 3 + 5 * static_cast<std::size_t>(plane);
      t[at] = 1;
      t[at + 1] = 5;
      t[at + 2] = static_cast<uint16_t>(plane);
      t[at + 3] = fine() ? 12 : 4;
      t[at + 4] = fine() ? 0 : kNormal[plane];
    }
    return t;
  }

  DeviceContext device;
  std::vector<std::size_t> pages;  // BeginPage attribute starts
  std::vector<BlockPlace> blocks;
  BlockPlace last;
  std::size_t imageAt = 0;
  std::size_t endPageAt = 0;
  std::size_t trailerAt = 0;

 private:
  MemoryFile file_;
  OutputStream out_;
};

// A plane row of rowBytes bytes from a pattern function of the byte index.
template <typename F>
Bytes patternRow(uint32_t rowBytes, F f) {
  Bytes r(rowBytes);
  for (uint32_t i = 0; i < rowBytes; ++i) r[i] = static_cast<uint8_t>(f(i));
  return r;
}

inline bool inspect(const Bytes& job, JobInfo& info, InspectError& error,
                    const InspectOptions& options = {}) {
  return inspectJob(job, info, error, options);
}

}  // namespace qv::test
