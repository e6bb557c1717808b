#pragma once
// The pixel buffer's storage: one anonymous mapping with transparent huge pages
// asked for, so that reading a 100 MB page costs a few dozen page faults rather
// than some 24000.
#include <cstddef>
#include <cstdint>

namespace qv {

class PageMemory {
 public:
  PageMemory() = default;
  PageMemory(const PageMemory&) = delete;
  PageMemory& operator=(const PageMemory&) = delete;
  ~PageMemory() { release(); }

  // false when the memory cannot be had; the storage is then empty.
  bool allocate(std::size_t size);
  void release();

  uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace qv
