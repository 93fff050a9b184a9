#pragma once

#include <cstddef>

// Memory for the reads of a command, taken from the system in pages as
// large as it hands out, and left uninitialised: each small page touched
// for the first time is a fault, and on a virtual machine a costly one, so
// a few MiB of them cost as much as reading the container.
class PageBuffer {
 public:
  explicit PageBuffer(std::size_t size);
  ~PageBuffer();
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  std::byte* Data() const { return data_; }
  std::size_t Size() const { return size_; }

 private:
  std::byte* data_ = nullptr;
  std::size_t size_ = 0;
  bool allocated_ = false;  // by new, where the platform's own way failed
};
