#pragma once
// PNG and JPEG documents of the printer application, decoded with every
// dimension checked before a pixel is allocated: a header may claim any size,
// and an image larger than a sheet at 600 dpi can use is refused at once (a
// JPEG is first decoded at a half, a quarter or an eighth of its size when
// that brings it within bounds). A decoder error ends the decoding; it is
// never retried. Nothing here knows the printing framework.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct ImageLimits {
  int maxSide = 16384;                 // pixels along either side
  uint64_t maxPixels = 48'000'000;     // a 48-megapixel photograph; a sheet holds less
  uint64_t maxFileBytes = 256u << 20;  // a JPEG file read whole
};

struct DecodedImage {
  int width = 0;
  int height = 0;
  int depth = 0;  // 1 (grey) or 3 (RGB), 8 bits a sample
  int ppi = 0;    // 0 when the file does not say
  std::vector<uint8_t> pixels;
};

// Decodes the file, a PNG or JPEG image (format is its MIME type), into grey
// when colour is false, else RGB; transparency is laid over white. "" when
// decoded, else why not, in one line.
std::string decodeImage(const std::string& path, std::string_view format, bool color,
                        const ImageLimits& limits, DecodedImage& image);

}  // namespace qv
