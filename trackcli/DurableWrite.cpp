#include "DurableWrite.h"

#include "common/SystemError.h"

std::optional<FailedStep> FlushAndClose(FileSystem& fileSystem, NativeHandle file,
                                        const SystemCallResult& written) {
  std::optional<FailedStep> failed;
  if (written.Failed()) {
    failed = FailedStep{kFileWriteError, written};
  } else if (const SystemCallResult flushed = fileSystem.FlushFile(file); flushed.Failed()) {
    failed = FailedStep{kFlushFileBuffersError, flushed};
  }
  // A close can be the first to tell that the bytes did not reach the disk.
  const SystemCallResult closed = fileSystem.CloseFile(file);
  if (!failed && closed.Failed()) {
    failed = FailedStep{kFileWriteError, closed};
  }
  return failed;
}
