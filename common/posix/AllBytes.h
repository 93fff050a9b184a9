#pragma once

#include <cstddef>
#include <cstdint>

#include "common/SystemCallResult.h"

// Every byte of a range moved to or from a descriptor. write, pwrite and
// pread may move fewer bytes than asked (a pipe, a signal, a file size limit,
// a disk that fills up) or be interrupted before moving any (EINTR); the rest
// is asked for again until every byte is moved or a call fails with its own
// code. A call that moves nothing fails: ENOSPC for a write, EIO for a read,
// whose file then ended before the range did.

// At the file position, which moves past the bytes.
SystemCallResult WriteAllBytes(int descriptor, const std::byte* data, std::size_t size);
// At the offset; the file position stays where it is.
SystemCallResult WriteAllBytesAt(int descriptor, std::uint64_t offset, const std::byte* data,
                                 std::size_t size);
SystemCallResult ReadAllBytesAt(int descriptor, std::uint64_t offset, std::byte* data,
                                std::size_t size);
