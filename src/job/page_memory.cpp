#include "job/page_memory.h"

#include <sys/mman.h>

namespace qv {

bool PageMemory::allocate(std::size_t size) {
  release();
  if (size == 0) return false;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  madvise(p, size, MADV_HUGEPAGE);  // advice only: without it the page is read all the same
  data_ = static_cast<uint8_t*>(p);
  size_ = size;
  return true;
}

void PageMemory::release() {
  if (data_) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace qv
