#include "FailureText.h"

#include "common/SystemError.h"
#include "common/SystemErrorText.h"

std::wstring CodeAndDescription(SystemErrorCode code) {
  if (const wchar_t* own = OwnFinding(code)) {
    return L"(" + std::wstring(own) + L")";
  }
  return L"(" + FormatErrorCode(code) + L": " + DescribeSystemError(code) + L")";
}

std::wstring FailureLine(const SystemCallFailure& failure) {
  // The program's own finding is said of the file, not shown as a system error.
  if (const wchar_t* own = OwnFinding(failure.code)) {
    return failure.operation + L" " + failure.path + L": " + own;
  }
  return failure.operation + L" " + failure.path + L" " + CodeAndDescription(failure.code);
}
