/*
 * Writes a PNG file as a sequence of rows whose compressed bytes gather in out_ and leave as IDAT
 * chunks. The constructor writes the signature and header, row and whiteRows add lines, and finish
 * must come last to add the checksum and end chunk and close the file. Every line feeds both the
 * compressor and the running Adler-32, but long white stretches are spliced in as ready-made
 * compressed bytes. The first failure is kept in error_, after which further rows are refused and
 * finish reports it.
 */
#include "inspect/png_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qv {
namespace {

constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// A threshold, not an exact size: out_ is written whole once it reaches this, so a chunk can be
// larger.
constexpr std::size_t kChunkBytes = std::size_t{1} << 16;     // compressed bytes per IDAT
// With lines of 15301 bytes (5100 RGB pixels and the filter byte) the run is 262144 / 15301 = 17
// rows.
constexpr std::size_t kWhiteRunBytes = std::size_t{1} << 18;  // image bytes of the white run

// PNG stores integers with the high byte first, and so does the zlib trailer.
void putBe32(std::vector<uint8_t>& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

}  // namespace

bool Deflater::put(std::span<const uint8_t> bytes, int flush, std::vector<uint8_t>& out) {
  // The zlib field is not const, but deflate only reads its input.
  z_.next_in = const_cast<Bytef*>(bytes.data());
  z_.avail_in = static_cast<uInt>(bytes.size());
  uint8_t buffer[16384];
  do {
    z_.next_out = buffer;
    z_.avail_out = sizeof buffer;
    // Z_BUF_ERROR is let through on purpose: it only says there was nothing left to do, as when
    // the previous pass filled the buffer exactly or a flush is repeated without new input.
    if (deflate(&z_, flush) == Z_STREAM_ERROR) return false;
    out.insert(out.end(), buffer, buffer + (sizeof buffer - z_.avail_out));
  } while (z_.avail_out == 0);
  return true;
}

PngWriter::PngWriter(const std::string& path, const PictureSize& size)
    : size_(size), rowsLeft_(size.height) {
  if (size.empty() || (size.channels != 1 && size.channels != 3)) {
    failed("empty picture");
    return;
  }
  line_.assign(1 + std::size_t{size.width} * size.channels, 0);  // filter byte 0: none
  file_.reset(std::fopen(path.c_str(), "wb"));
  if (!file_) {
    failed(std::strerror(errno));
    return;
  }
  if (!zip_.start()) {
    failed("cannot set up the compressor");
    return;
  }
  if (std::fwrite(kSignature, 1, sizeof kSignature, file_.get()) != sizeof kSignature) {
    failed(std::strerror(errno));
    return;
  }
  std::vector<uint8_t> header;
  putBe32(header, size.width);
  putBe32(header, size.height);
  // Bit depth 8, colour type 2 for RGB or 0 for grey, then the standard compression and filter
  // methods and no interlacing.
  header.insert(header.end(), {8, static_cast<uint8_t>(size.channels == 3 ? 2 : 0), 0, 0, 0});
  chunk("IHDR", header);
  out_ = {0x78, 0x9C};  // zlib header: deflate with a 32 KB window, default level
}

// Keeps the first message, since later failures tend to follow from it, and returns false so that
// callers can return its result directly.
bool PngWriter::failed(std::string why) {
  if (error_.empty()) error_ = std::move(why);
  return false;
}

bool PngWriter::compress(std::span<const uint8_t> bytes, int flush) {
  if (!zip_.put(bytes, flush, out_)) return failed("compressor fault");
  return out_.size() < kChunkBytes || flushData(false);
}

bool PngWriter::line(std::span<const uint8_t> bytes) {
  // The checksum covers uncompressed bytes, filter byte included, as the zlib format requires.
  adler_ = static_cast<uint32_t>(adler32(adler_, bytes.data(), static_cast<uInt>(bytes.size())));
  return compress(bytes, Z_NO_FLUSH);
}

bool PngWriter::row(std::span<const uint8_t> pixels) {
  if (!error_.empty()) return false;
  if (rowsLeft_ == 0 || pixels.size() != line_.size() - 1) {
    return failed("a row that does not fit the picture");
  }
  --rowsLeft_;
  std::copy(pixels.begin(), pixels.end(), line_.begin() + 1);
  return line(line_);
}

bool PngWriter::makeWhiteRun() {
  const std::size_t lineBytes = line_.size();
  std::vector<uint8_t> white(std::size_t{whiteRunRows_} * lineBytes, 255);
  // The first byte of each line is the filter type and must be 0; 255 is not a valid one.
  for (std::size_t at = 0; at < white.size(); at += lineBytes) white[at] = 0;
  whiteRunAdler_ = static_cast<uint32_t>(adler32(1, white.data(), static_cast<uInt>(white.size())));
  // A separate compressor keeps the run from referring to earlier picture data. The full flush
  // leaves the stream open and byte-aligned, so copies can follow one another.
  Deflater z;
  if (!z.start()) return failed("cannot set up the compressor");
  return z.put(white, Z_FULL_FLUSH, whiteRun_) || failed("compressor fault");
}

bool PngWriter::whiteRows(uint32_t count) {
  if (!error_.empty()) return false;
  if (count > rowsLeft_) return failed("more white rows than the picture has");
  rowsLeft_ -= count;
  const std::size_t lineBytes = line_.size();
  if (whiteRunRows_ == 0) {
    whiteRunRows_ = static_cast<uint32_t>(std::max<std::size_t>(1, kWhiteRunBytes / lineBytes));
  }
  // With 17 rows to the run, 40 white rows become two copies, and the remaining 6 are compressed
  // as ordinary lines.
  if (count >= whiteRunRows_) {
    if (whiteRun_.empty() && !makeWhiteRun()) return false;
    // A full flush ends the output byte-aligned and forgets what came before,
    // so nothing after it refers back across the copies put in between.
    if (!compress({}, Z_FULL_FLUSH)) return false;
    for (; count >= whiteRunRows_; count -= whiteRunRows_) {
      out_.insert(out_.end(), whiteRun_.begin(), whiteRun_.end());
      // The checksum advances without reading the white rows again: adler32_combine needs only
      // both sums and the uncompressed length of the second part.
      adler_ = static_cast<uint32_t>(
          adler32_combine(adler_, whiteRunAdler_, static_cast<z_off_t>(whiteRunRows_ * lineBytes)));
      if (out_.size() >= kChunkBytes && !flushData(false)) return false;
    }
  }
  std::fill(line_.begin() + 1, line_.end(), 255);
  for (; count > 0; --count) {
    if (!line(line_)) return false;
  }
  return true;
}

bool PngWriter::chunk(const char* type, std::span<const uint8_t> data) {
  // Length, type, data and the CRC of type and data, in one write.
  std::vector<uint8_t> bytes;
  // 12 bytes surround the data: length, type and CRC, 4 each. The length counts the data alone,
  // while the CRC starts at the type.
  bytes.reserve(12 + data.size());
  putBe32(bytes, static_cast<uint32_t>(data.size()));
  bytes.insert(bytes.end(), type, type + 4);
  bytes.insert(bytes.end(), data.begin(), data.end());
  putBe32(bytes,
          static_cast<uint32_t>(crc32(0, bytes.data() + 4, static_cast<uInt>(bytes.size() - 4))));
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) {
    return failed(std::strerror(errno));
  }
  return true;
}

bool PngWriter::flushData(bool all) {
  // Without all, a part-filled buffer waits for more; with it, whatever remains is written.
  if (out_.empty() || (!all && out_.size() < kChunkBytes)) return true;
  const bool ok = chunk("IDAT", out_);
  out_.clear();
  return ok;
}

bool PngWriter::finish(std::string& error) {
  if (error_.empty() && rowsLeft_ != 0) {
    failed("the picture lacks " + std::to_string(rowsLeft_) + " rows");
  }
  // The order is fixed by the format: end of the deflate stream, Adler-32 of the image data, last
  // IDAT, then IEND. If compress has already emptied out_, the checksum goes into an IDAT of its
  // own, which readers join to the others.
  if (error_.empty() && compress({}, Z_FINISH)) {
    putBe32(out_, adler_);
    if (flushData(true)) chunk("IEND", {});
  }
  // Releasing first keeps the deleter from closing the file twice. fclose can fail while writing
  // buffered data, so its result counts as a write failure.
  if (std::FILE* f = file_.release(); f && std::fclose(f) != 0) failed(std::strerror(errno));
  if (error_.empty()) return true;
  error = error_;
  return false;
}

bool writePng(const std::string& path, const Picture& picture, std::string& error) {
  const std::size_t rowBytes = std::size_t{picture.width} * picture.channels;
  if (picture.pixels.size() != rowBytes * picture.height) {
    error = picture.pixels.empty() ? "empty picture" : "the picture's pixels do not fit its size";
    return false;
  }
  PngWriter png(path, {picture.width, picture.height, picture.channels});
  for (uint32_t y = 0; y < picture.height; ++y) {
    // A refused row needs no handling here, because finish reports the stored error.
    if (!png.row(std::span(picture.pixels).subspan(y * rowBytes, rowBytes))) break;
  }
  return png.finish(error);
}

}  // namespace qv
