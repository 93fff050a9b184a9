#include "common/PageBuffer.h"

#include <new>

// Large pages need a privilege ordinary users lack: small ones.
PageBuffer::PageBuffer(std::size_t size)
    : data_(new std::byte[size == 0 ? 1 : size]), size_(size) {}

PageBuffer::~PageBuffer() { delete[] data_; }
