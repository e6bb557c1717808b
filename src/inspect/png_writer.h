#pragma once
// A PNG file written row by row as a picture is drawn: only one row is held,
// and a long white stretch costs copies of bytes compressed once per picture,
// not the compression of every white row.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "inspect/preview.h"

namespace qv {

// A raw deflate stream at the default level, ended with its owner. The zlib
// header and trailer are written by hand, so that compressed stretches can be
// spliced between.
class Deflater {
 public:
  Deflater() = default;
  ~Deflater() {
    if (open_) deflateEnd(&z_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  bool start() {
    open_ =
        deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    return open_;
  }
  // Compresses bytes, appending the output; false on a compressor fault.
  bool put(std::span<const uint8_t> bytes, int flush, std::vector<uint8_t>& out);

 private:
  z_stream z_{};
  bool open_ = false;
};

class PngWriter final : public PictureSink {
 public:
  // Creates the file and writes the header of an 8-bit picture of the size;
  // a failure is kept for finish() to report.
  PngWriter(const std::string& path, const PictureSize& size);
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  bool row(std::span<const uint8_t> pixels) override;
  bool whiteRows(uint32_t count) override;

  // Ends the picture and closes the file. False, with the first failure's
  // message, when the file could not be written or the picture is not whole.
  bool finish(std::string& error);

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };

  bool failed(std::string why);
  bool compress(std::span<const uint8_t> bytes, int flush);
  bool line(std::span<const uint8_t> pixels);
  bool makeWhiteRun();
  bool chunk(const char* type, std::span<const uint8_t> data);
  bool flushData(bool all);

  PictureSize size_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  Deflater zip_;
  std::string error_;
  uint32_t rowsLeft_ = 0;
  uint32_t adler_ = 1;         // of the image data, for the zlib trailer
  std::vector<uint8_t> line_;  // filter byte and one row
  std::vector<uint8_t> out_;   // compressed bytes not yet in a chunk
  // kWhiteRunRows white rows compressed on their own, ending byte-aligned
  // with the compressor reset: a stretch of white copies them as they are.
  std::vector<uint8_t> whiteRun_;
  uint32_t whiteRunRows_ = 0;
  uint32_t whiteRunAdler_ = 1;
};

}  // namespace qv
