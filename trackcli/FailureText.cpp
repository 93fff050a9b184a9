#include "FailureText.h"

#include "SystemErrorText.h"
#include "common/SystemError.h"

std::wstring CodeAndDescription(SystemErrorCode code) {
  return L"(" + FormatErrorCode(code) + L": " + DescribeSystemError(code) + L")";
}

std::wstring FailureLine(const SystemCallFailure& failure) {
  return failure.operation + L" " + failure.path + L" " + CodeAndDescription(failure.code);
}
