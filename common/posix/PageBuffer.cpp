#include "common/PageBuffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace {

// Transparent huge pages, where the kernel lets a program ask for them.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t WholePages(std::size_t size) {
  return size == 0 ? kHugePage : (size + kHugePage - 1) / kHugePage * kHugePage;
}

// Whole huge pages at a huge page's boundary, and no more address space than
// they take (a bound on it, ulimit -v, may be close): mapped with room to
// align, then the room given back. Null when the system has no room.
std::byte* MapAligned(std::size_t size) {
  void* mapped =
      mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    return nullptr;
  }
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) {
    munmap(mapped, aligned - start);
  }
  if (const std::uintptr_t end = aligned + size; end < start + size + kHugePage) {
    munmap(reinterpret_cast<void*>(end), start + size + kHugePage - end);
  }
  return reinterpret_cast<std::byte*>(aligned);
}

}  // namespace

PageBuffer::PageBuffer(std::size_t size) : data_(MapAligned(WholePages(size))), size_(size) {
  if (data_ == nullptr) {
    // Too little room even for the alignment: an allocation as any other,
    // which fails as any other (std::bad_alloc) when there is none at all.
    data_ = static_cast<std::byte*>(::operator new(size == 0 ? 1 : size));
    allocated_ = true;
    return;
  }
  // Only advice: without it the buffer is small pages, as any other.
  (void)madvise(data_, WholePages(size), MADV_HUGEPAGE);
}

PageBuffer::~PageBuffer() {
  if (allocated_) {
    ::operator delete(data_);
  } else {
    munmap(data_, WholePages(size_));
  }
}
