#include "compress/level_coder.h"

#include <array>
#include <cstring>

#include "byte_scan.h"
#include "compress/level_codes.h"
#include "compress/repeat_coder.h"

namespace qv {
namespace {

// Pending bytes 00 (Z) and FF (F); at most one of them is non-zero.
class LevelWriter {
 public:
  explicit LevelWriter(uint8_t* codes) : o_(codes) {}
  uint8_t* position() const { return o_; }

  void put(uint8_t code) { *o_++ = code; }

  // n pending bytes of one kind: a full code of 8 for every 8 beyond the last code.
  void flushRun(uint32_t n, uint8_t base) {
    while (n > 8) {
      *o_++ = static_cast<uint8_t>(base | 7);
      n -= 8;
    }
    *o_++ = static_cast<uint8_t>(base | (n - 1));
  }
  void flushZeros(uint32_t n) { flushRun(n, levelcode::kZeros); }
  void flushOnes(uint32_t n) { flushRun(n, levelcode::kOnes); }

 private:
  uint8_t* o_;
};

uint32_t skipFill(const uint8_t* row, uint32_t from, uint32_t end, uint8_t fill) {
  return static_cast<uint32_t>(findNotByte(row, from, end, fill));
}

}  // namespace

uint32_t encodeLevels(const uint8_t* row, uint32_t rowBytes, uint8_t* codes) {
  using namespace levelcode;
  LevelWriter w(codes);
  uint32_t z = 0;  // pending bytes 00
  uint32_t f = 0;  // pending bytes FF
  for (uint32_t i = 0; i < rowBytes; ++i) {
    // White and solid stretches only grow the pending count: take them in
    // one scan.
    if (row[i] == 0x00 && f == 0) {
      const uint32_t end = skipFill(row, i, rowBytes, 0x00);
      z += end - i;
      i = end - 1;
      continue;
    }
    if (row[i] == 0xFF && z == 0) {
      const uint32_t end = skipFill(row, i, rowBytes, 0xFF);
      f += end - i;
      i = end - 1;
      continue;
    }
    const uint8_t x = reduceLevelByte(row[i]);
    const uint32_t h = x >> 4;
    const uint32_t l = x & 15;
    if (x == 0x00) {
      if (f == 0) {
        ++z;
      } else if (f <= 4) {
        w.put(static_cast<uint8_t>(kOnesThenH0 | (f - 1) << 3));
        f = 0;
      } else {
        w.flushOnes(f);
        f = 0;
        z = 1;
      }
    } else if (x == 0xFF) {
      if (z == 0) {
        ++f;
      } else if (z <= 2) {
        w.put(static_cast<uint8_t>(kZerosThenHF | kWithF | (z - 1) << 3));
        z = 0;
      } else {
        w.flushZeros(z);
        z = 0;
        f = 1;
      }
    } else if (h == 15) {  // (F, l), l even
      if (z == 0) {
        if (f > 3) {
          w.flushOnes(f - 3);
          f = 3;
        }
        w.put(static_cast<uint8_t>(kOnesThenFL | f << 3 | l / 2));
        f = 0;
      } else if (l != 0) {
        w.flushZeros(z);
        z = 0;
        w.put(static_cast<uint8_t>(kOnesThenFL | l / 2));
      } else {  // F0 after bytes 00
        if (z > 3) {
          w.flushZeros(z - 3);
          z = 3;
        }
        w.put(static_cast<uint8_t>(kZerosThenH0 | kWithF | z << 3));
        z = 0;
      }
    } else if (l == 0) {  // (h, 0), h even 2 to 14
      if (z == 0 && f == 0) {
        w.put(static_cast<uint8_t>(kZerosThenH0 | (h / 2 - 1)));
      } else if (f > 0) {
        if (f > 4) {
          w.flushOnes(f - 4);
          f = 4;
        }
        w.put(static_cast<uint8_t>(kOnesThenH0 | (f - 1) << 3 | h / 2));
        f = 0;
      } else {
        if (z > 3) {
          w.flushZeros(z - 3);
          z = 3;
        }
        w.put(static_cast<uint8_t>(kZerosThenH0 | z << 3 | (h / 2 - 1)));
        z = 0;
      }
    } else if (l == 15) {  // (h, F), h even 0 to 14
      if (z == 0 && f == 0) {
        w.put(static_cast<uint8_t>(kByte | kWithF | (h / 2) << 3));
      } else if (f > 0) {
        if (f > 4) {
          w.flushOnes(f - 4);
          f = 4;
        }
        w.put(static_cast<uint8_t>(kOnesThenHF | (f - 1) << 3 | h / 2));
        f = 0;
      } else {
        if (z > 2) {
          w.flushZeros(z - 2);
          z = 2;
        }
        w.put(static_cast<uint8_t>(h == 0 ? kZerosThen0L | kWithF | (z - 1) << 3
                                          : kZerosThenHF | (z - 1) << 3 | (h / 2 - 1)));
        z = 0;
      }
    } else if (h != 0) {  // (h, l), both even, l 2 to 14
      if (z > 0) w.flushZeros(z);
      if (f > 0) w.flushOnes(f);
      z = f = 0;
      w.put(static_cast<uint8_t>(kByte | (h / 2) << 3 | (l / 2 - 1)));
    } else {  // (0, l), l 2 to 14
      if (f > 0) {
        w.flushOnes(f);
        f = 0;
      }
      if (z == 0) {
        w.put(static_cast<uint8_t>(kByte | (l / 2 - 1)));
      } else {
        if (z > 2) {
          w.flushZeros(z - 2);
          z = 2;
        }
        w.put(static_cast<uint8_t>(kZerosThen0L | (z - 1) << 3 | (l / 2 - 1)));
        z = 0;
      }
    }
  }
  if (z > 0) w.flushZeros(z);
  if (f > 0) w.flushOnes(f);
  return static_cast<uint32_t>(w.position() - codes);
}

uint32_t encodeLevelRow(const uint8_t* row, uint8_t* out, uint32_t rowBytes, uint8_t* checksum) {
  if (rowBytes > kMaxLevelRowBytes) return 0;
  std::array<uint8_t, kMaxLevelRowBytes> codes;
  const uint32_t count = encodeLevels(row, rowBytes, codes.data());
  return packRepeats(codes.data(), count, out, checksum);
}

}  // namespace qv
