#pragma once

#include <string>

#include "common/SystemCallResult.h"

// The system's own description of an error code, on one line without a line
// end: FormatMessage's text on Windows, strerror's elsewhere; our own code
// for a path that is no regular file has our own text.
std::wstring DescribeSystemError(SystemErrorCode code);

// Whether a failed open means there is no such file (or no such folder), as
// opposed to a file that is there but cannot be read.
bool IsMissingFile(SystemErrorCode code);

// Whether a failed open means another program holds the file (its lock, or
// its handle without sharing).
bool IsInUse(SystemErrorCode code);

inline constexpr wchar_t kNotRegularFileDescription[] =
    L"Not a regular file (a folder, a FIFO or a device)";
