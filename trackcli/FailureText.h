#pragma once

#include <string>

#include "common/SystemCallFailure.h"

// "(13: Permission denied)": the code and the system's description of it.
std::wstring CodeAndDescription(SystemErrorCode code);

// One line's text for a failed system call: the operation, the file, then
// the code, e.g. "FileCreate Error! out/5.kvs (13: Permission denied)".
std::wstring FailureLine(const SystemCallFailure& failure);
