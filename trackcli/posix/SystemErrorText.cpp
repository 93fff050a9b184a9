/*
 * Puts errno values into words and sorts out those meaning a missing file.
 */
#include "../SystemErrorText.h"

#include <cerrno>
#include <cstring>

#include "common/Utf8.h"

std::wstring DescribeSystemError(SystemErrorCode code) {
  return FromUtf8(std::strerror(static_cast<int>(code)));
}

// ENOTDIR: something used as a folder in the path is not one.
bool IsMissingFile(SystemErrorCode code) { return code == ENOENT || code == ENOTDIR; }
