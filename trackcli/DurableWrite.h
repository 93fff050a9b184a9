#pragma once

#include <optional>

#include "common/FileSystem.h"

// The step of a written file's end that failed, and the operation's text.
struct FailedStep {
  const wchar_t* operation;
  SystemCallResult result;
};

// Ends a file whose bytes were written with the result written: flushes it
// to the disk and closes it, and closes it after a failure too. The first
// failure of the write, the flush or the close, or nothing when the bytes
// are on the disk.
std::optional<FailedStep> FlushAndClose(FileSystem& fileSystem, NativeHandle file,
                                        const SystemCallResult& written);
