/*
 * Turns errno values into window text and answers a few yes-or-no questions about them; texts from
 * OwnFinding win over strerror.
 */
#include "../SystemErrorText.h"

#include <cerrno>
#include <cstring>

#include "common/Utf8.h"

std::wstring DescribeSystemError(SystemErrorCode code) {
  if (const wchar_t* own = OwnFinding(code)) {
    return own;
  }
  return FromUtf8(std::strerror(static_cast<int>(code)));
}

// ENOTDIR counts too: a parent in the path is no folder.
bool IsMissingFile(SystemErrorCode code) { return code == ENOENT || code == ENOTDIR; }

bool IsInUse(SystemErrorCode code) { return code == EWOULDBLOCK || code == EAGAIN; }

bool IsNameTooLong(SystemErrorCode code) { return code == ENAMETOOLONG; }
