#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "common/SystemCallResult.h"

// Every byte of a range moved to or from a handle. WriteFile and ReadFile may
// succeed having moved fewer bytes than asked (a disk that fills up returns
// TRUE, short; a pipe reads what it holds), and one call moves at most 2 GiB;
// the rest is asked for again until every byte is moved or a call fails with
// its own code. A call that moves nothing fails: ERROR_DISK_FULL for a write,
// ERROR_HANDLE_EOF for a read, whose file then ended before the range did.

// At the file position, which moves past the bytes.
SystemCallResult WriteAllBytes(HANDLE file, const std::byte* data, std::size_t size);
// At the offset; where the file position is afterwards is Windows' affair.
SystemCallResult WriteAllBytesAt(HANDLE file, std::uint64_t offset, const std::byte* data,
                                 std::size_t size);
SystemCallResult ReadAllBytesAt(HANDLE file, std::uint64_t offset, std::byte* data,
                                std::size_t size);
