/*
 * Decodes a PNG or JPEG file into tightly packed 8-bit gray or RGB rows, along with the resolution
 * the file states. decodeImage clears the result and picks the decoder by format name; each
 * decoder checks the dimensions against the limits before it allocates pixels. A PNG beyond the
 * limits is refused, while a JPEG is first tried at smaller scales. Errors travel back as text and
 * an empty string means success; after an error the image's dimensions may already be set, so only
 * the text tells.
 */
#include "app/image_decode.h"

#include <png.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace qv {
namespace {

std::string tooLarge(uint64_t width, uint64_t height, const ImageLimits& limits) {
  if (width < 1 || height < 1) return "the image has no pixels";
  // The side checks come first, so the product is formed only from sides within maxSide.
  if (width > static_cast<uint64_t>(limits.maxSide) ||
      height > static_cast<uint64_t>(limits.maxSide) || width * height > limits.maxPixels) {
    return "the image of " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels is larger than a sheet at 600 dpi can use (at most " +
           std::to_string(limits.maxSide) + " pixels a side and " +
           std::to_string(limits.maxPixels / 1000000) + " million pixels)";
  }
  return "";
}

bool allocate(DecodedImage& image) {
  try {
    // Each factor is widened first, so that the product is not formed in int. The fill leaves
    // bytes that a decoder does not write white.
    image.pixels.assign(static_cast<std::size_t>(image.width) *
                            static_cast<std::size_t>(image.height) *
                            static_cast<std::size_t>(image.depth),
                        0xFF);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

uint32_t bigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The resolution a PNG's pHYs chunk gives, in pixels per inch (0 for none).
int pngResolution(const std::string& path) {
  // Reads the file a second time, because libpng's simplified interface does not report the
  // resolution. The first eight bytes, the signature, are skipped unchecked: libpng has accepted
  // the file by now.
  std::ifstream file(path, std::ios::binary);
  uint8_t buffer[8];
  if (!file.read(reinterpret_cast<char*>(buffer), 8)) return 0;
  // The bound ends the search in a file with very many small chunks; a pHYs chunk after the first
  // 64 counts as none.
  for (int chunks = 0; chunks < 64; ++chunks) {
    if (!file.read(reinterpret_cast<char*>(buffer), 8)) return 0;
    const uint32_t length = bigEndian32(buffer);
    // pHYs has to stand before the image data, so the search can end here.
    if (std::memcmp(buffer + 4, "IDAT", 4) == 0) return 0;
    if (std::memcmp(buffer + 4, "pHYs", 4) == 0 && length == 9) {
      uint8_t phys[9];
      if (!file.read(reinterpret_cast<char*>(phys), 9)) return 0;
      const uint32_t x = bigEndian32(phys), y = bigEndian32(phys + 4);
      if (phys[8] != 1 || x != y) return 0;  // 1: per metre
      // 11811 pixels per metre give 299.9994, hence rounding: truncation would make it 299.
      return static_cast<int>(std::lround(x * 0.0254));
    }
    // Skips the chunk's data and its four-byte CRC. A length that leads past the end makes the
    // next read fail, which gives 0.
    file.seekg(static_cast<std::streamoff>(length) + 4, std::ios::cur);
  }
  return 0;
}

std::string decodePng(const std::string& path, bool color, const ImageLimits& limits,
                      DecodedImage& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    return std::string("the PNG image cannot be read: ") + png.message;
  }
  // From here until png_image_finish_read, libpng holds the open file and its read state, so each
  // early return has to free them.
  if (std::string why = tooLarge(png.width, png.height, limits); !why.empty()) {
    png_image_free(&png);
    return why;
  }
  png.format = color ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.depth = color ? 3 : 1;
  if (!allocate(image)) {
    png_image_free(&png);
    return "there is no memory for the image";
  }
  // The output has no alpha channel, so transparent pixels are blended onto this colour, that of
  // blank paper.
  const png_color white = {255, 255, 255};
  // Row stride 0 means rows without padding, which is what allocate made room for. The call
  // releases libpng's state itself, so the success path needs no free.
  if (!png_image_finish_read(&png, &white, image.pixels.data(), 0, nullptr)) {
    const std::string why = std::string("the PNG image is damaged: ") + png.message;
    png_image_free(&png);
    image.pixels.clear();
    return why;
  }
  image.ppi = pngResolution(path);
  return "";
}

// The density of a JFIF header, in pixels per inch (0 for none).
int jpegResolution(const std::vector<uint8_t>& data) {
  // 18 bytes cover the last index read below, 17. Only a JFIF segment directly after the start
  // marker counts; the five bytes compared include the name's closing NUL.
  if (data.size() < 18 || data[2] != 0xFF || data[3] != 0xE0 ||
      std::memcmp(data.data() + 6, "JFIF", 5) != 0) {
    return 0;
  }
  const int unit = data[13];
  const int x = data[14] << 8 | data[15], y = data[16] << 8 | data[17];
  if (x != y || x == 0) return 0;
  if (unit == 1) return x;
  // Unit 2 is dots per centimetre: 118 gives 299.72, rounded to 300.
  if (unit == 2) return static_cast<int>(std::lround(x * 2.54));
  return 0;
}

std::string decodeJpeg(const std::string& path, bool color, const ImageLimits& limits,
                       DecodedImage& image) {
  // Opened at its end, so that tellg gives the size, which is checked before any memory is taken
  // for the file.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return "the JPEG image cannot be opened";
  const auto size = static_cast<uint64_t>(file.tellg());
  if (size > limits.maxFileBytes) return "the JPEG file is larger than the printer takes";
  std::vector<uint8_t> data;
  try {
    data.resize(size);
  } catch (const std::bad_alloc&) {
    return "there is no memory for the image";
  }
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size))) {
    return "the JPEG image cannot be read";
  }
  std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
  if (!handle) return "the JPEG decoder cannot start";
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle.get(), data.data(), static_cast<unsigned long>(size), &width,
                          &height, &subsampling, &colorspace) != 0) {
    return std::string("the JPEG image cannot be read: ") + tjGetErrorStr2(handle.get());
  }
  // Scaled down by the decoder itself while that brings it within bounds.
  const auto scaled = [](int side, int denominator) {
    // Rounds up as TurboJPEG does for its scaled sizes: 1001 pixels at 1/2 become 501. Rounding
    // down could ask for a size the decoder has to undercut with a smaller scale.
    return (side + denominator - 1) / denominator;
  };
  // Tries 1, 1/2, 1/4 and 1/8 in turn and stops at the first that fits. With a limit of 10000 a
  // side, 30000 pixels go to 15000, then 7500, so the denominator ends at 4.
  int denominator = 1;
  while (denominator < 8 && !tooLarge(static_cast<uint64_t>(scaled(width, denominator)),
                                      static_cast<uint64_t>(scaled(height, denominator)), limits)
                                 .empty()) {
    denominator *= 2;
  }
  const int scaledWidth = scaled(width, denominator);
  const int scaledHeight = scaled(height, denominator);
  if (!tooLarge(static_cast<uint64_t>(scaledWidth), static_cast<uint64_t>(scaledHeight), limits)
           .empty()) {
    // The message names the full size, the one the user knows, not the scaled one.
    return tooLarge(static_cast<uint64_t>(width), static_cast<uint64_t>(height), limits);
  }
  image.width = scaledWidth;
  image.height = scaledHeight;
  image.depth = color ? 3 : 1;
  if (!allocate(image)) return "there is no memory for the image";
  // TurboJPEG derives the scale from the width and height asked for. A nonzero result may be a
  // mere warning, as for data that ends early; what was decoded is then kept, and only a fatal
  // error discards the image.
  if (tjDecompress2(handle.get(), data.data(), static_cast<unsigned long>(size),
                    image.pixels.data(), scaledWidth, 0, scaledHeight, color ? TJPF_RGB : TJPF_GRAY,
                    0) != 0 &&
      tjGetErrorCode(handle.get()) == TJERR_FATAL) {
    const std::string why =
        std::string("the JPEG image is damaged: ") + tjGetErrorStr2(handle.get());
    image.pixels.clear();
    return why;
  }
  // Fewer pixels over the same printed size mean a lower resolution: 600 at 1/4 becomes 150. An
  // unknown resolution stays 0.
  image.ppi = jpegResolution(data) / denominator;
  return "";
}

}  // namespace

std::string decodeImage(const std::string& path, std::string_view format, bool color,
                        const ImageLimits& limits, DecodedImage& image) {
  image = DecodedImage{};
  if (format == "image/png") return decodePng(path, color, limits, image);
  if (format == "image/jpeg") return decodeJpeg(path, color, limits, image);
  return "the image is neither PNG nor JPEG";
}

}  // namespace qv
