#pragma once

#include <cstddef>

#include "SystemCallResult.h"

// memcpy between views of mapped files that survives a fault of the mapping:
// a file that shrank under us, or a page the disk had no room for. On POSIX
// such a fault is a SIGBUS; while the copy runs it is caught and the copy
// fails with EIO, some bytes copied and some not. The previous SIGBUS handler
// is back when it returns. On Windows the container is opened without
// sharing, so nobody can shrink it; there it is a plain copy.
SystemCallResult CopyGuarded(std::byte* destination, const std::byte* source, std::size_t size);
