// page-similarity: how alike two pictures of a page are, as one number from
// -1 to 1 (the correlation of their colours, averaged over cells of 4 x 4
// pixels so that halftone dots and antialiasing do not count). The first
// picture is compared with the window of the second that starts at the offset;
// the transforms spoil the first picture on purpose, to show that the figure
// falls for a shifted, mirrored, cropped or wrongly coloured page.
//
//   page-similarity [--offset X,Y] [--shift DX,DY] [--mirror] [--crop]
//                   [--gray] [--swap] PAGE.png REFERENCE.png
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Image {
  int width = 0, height = 0;
  std::vector<double> rgb;  // 3 a pixel
  double at(int x, int y, int c) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 255;  // outside: white paper
    return rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c];
  }
};

bool readPng(const char* path, Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path)) return false;
  png.format = PNG_FORMAT_RGB;
  std::vector<png_byte> bytes(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr)) return false;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.rgb.assign(bytes.begin(), bytes.end());
  return true;
}

int usage() {
  std::fputs(
      "usage: page-similarity [--offset X,Y] [--shift DX,DY] [--mirror] [--crop] [--gray] "
      "[--swap] PAGE.png REFERENCE.png\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int offsetX = 0, offsetY = 0, shiftX = 0, shiftY = 0;
  bool mirror = false, crop = false, gray = false, swap = false;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--offset" || arg == "--shift") && i + 1 < argc) {
      int& x = arg == "--offset" ? offsetX : shiftX;
      int& y = arg == "--offset" ? offsetY : shiftY;
      if (std::sscanf(argv[++i], "%d,%d", &x, &y) != 2) return usage();
    } else if (arg == "--mirror") {
      mirror = true;
    } else if (arg == "--crop") {
      crop = true;
    } else if (arg == "--gray") {
      gray = true;
    } else if (arg == "--swap") {
      swap = true;
    } else if (!arg.empty() && arg[0] != '-') {
      files.push_back(argv[i]);
    } else {
      return usage();
    }
  }
  if (files.size() != 2) return usage();
  Image page, reference;
  if (!readPng(files[0], page) || !readPng(files[1], reference)) {
    std::fprintf(stderr, "page-similarity: cannot read %s or %s\n", files[0], files[1]);
    return 2;
  }

  // The page as spoiled: each transform takes the page's pixel from elsewhere.
  auto pageAt = [&](int x, int y, int c) {
    int sx = x - shiftX, sy = y - shiftY;
    if (mirror) sx = page.width - 1 - sx;
    if (crop && sx >= page.width * 2 / 3) return 255.0;  // the right third lost
    if (gray) {
      return (page.at(sx, sy, 0) * 0.299 + page.at(sx, sy, 1) * 0.587 + page.at(sx, sy, 2) * 0.114);
    }
    return page.at(sx, sy, swap ? 2 - c : c);
  };

  constexpr int kCell = 4;
  std::vector<double> a, b;
  for (int cy = 0; cy + kCell <= page.height; cy += kCell) {
    for (int cx = 0; cx + kCell <= page.width; cx += kCell) {
      for (int c = 0; c < 3; ++c) {
        double sa = 0, sb = 0;
        for (int y = cy; y < cy + kCell; ++y) {
          for (int x = cx; x < cx + kCell; ++x) {
            sa += pageAt(x, y, c);
            sb += reference.at(x + offsetX, y + offsetY, c);
          }
        }
        a.push_back(sa / (kCell * kCell));
        b.push_back(sb / (kCell * kCell));
      }
    }
  }
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ma += a[i];
    mb += b[i];
  }
  ma /= static_cast<double>(a.size());
  mb /= static_cast<double>(b.size());
  double sab = 0, saa = 0, sbb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  const double r = saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
  std::printf("%.4f\n", r);
  return 0;
}
