#pragma once

#include <string>

#include "common/SystemCallFailure.h"

// "(13: Permission denied)": the code and the system's description of it; for
// the program's own finding only its text, as it has no system code.
std::wstring CodeAndDescription(SystemErrorCode code);

// One line's text for a failed system call: the operation, the file, then
// the code, e.g. "FileCreate Error! out/5.kvs (13: Permission denied)"; the
// program's own finding follows the file as what is wrong with it, e.g.
// "FileOpen Error! mods/3.kvs: not a regular file (a folder, a FIFO or a device)".
std::wstring FailureLine(const SystemCallFailure& failure);
