/*
 * Writes a file through the FileSystem and remembers its first failure. Create and CreateNew start
 * afresh through Created; after that each write or flush checks failure_ before calling the system
 * and passes its result through Step, which stores a failure only if none is kept. Close ends the
 * cycle and clears the failure.
 */
#include "OutputFile.h"

#include "SystemError.h"

OutputFile::Result OutputFile::Create(const std::wstring& path) {
  Close();
  NativeHandle file = 0;
  const SystemCallResult created = fileSystem_.CreateOutput(path, file);
  return Created(created, file, path);
}

OutputFile::Result OutputFile::CreateNew(const std::wstring& path) {
  Close();
  NativeHandle file = 0;
  const SystemCallResult created = fileSystem_.CreateNew(path, file);
  return Created(created, file, path);
}

OutputFile::Result OutputFile::Created(const SystemCallResult& created, NativeHandle file,
                                       const std::wstring& path) {
  path_ = path;
  failure_.reset();
  if (created.Failed()) {
    // Nothing is open to write to: any write gives this failure again.
    failure_ = SystemCallFailure{kFileCreateError, path_, created.ErrorCode()};
    return failure_;
  }
  file_ = file;
  open_ = true;
  return std::nullopt;
}

OutputFile::Result OutputFile::Step(const wchar_t* operation, const SystemCallResult& result) {
  if (result.Failed() && !failure_) {
    failure_ = SystemCallFailure{operation, path_, result.ErrorCode()};
  }
  return failure_;
}

OutputFile::Result OutputFile::Write(const std::byte* data, std::size_t size) {
  if (failure_) {
    return failure_;
  }
  return Step(kFileWriteError, fileSystem_.Write(file_, data, size));
}

OutputFile::Result OutputFile::WriteAt(std::uint64_t offset, const std::byte* data,
                                       std::size_t size) {
  if (failure_) {
    return failure_;
  }
  return Step(kFileWriteError, fileSystem_.WriteAt(file_, offset, data, size));
}

// Returning 0 after an earlier failure sends the caller on to Write, which reports the kept one.
std::size_t OutputFile::CopyInSystem(NativeHandle from, std::uint64_t offset, std::size_t size) {
  if (failure_) {
    return 0;
  }
  std::size_t copied = 0;
  // A failure is not kept: the bytes left are written, and their write or
  // read says what is wrong.
  fileSystem_.CopyInSystem(from, offset, file_, size, copied);
  return copied;
}

OutputFile::Result OutputFile::Flush() {
  if (failure_) {
    return failure_;
  }
  return Step(kFlushFileBuffersError, fileSystem_.FlushFile(file_));
}

OutputFile::Result OutputFile::Close() {
  // After a failed create nothing is open, so this returns nothing and leaves the kept failure for
  // later writes.
  if (!open_) {
    return std::nullopt;
  }
  open_ = false;
  // Step returns an earlier write failure in preference to the close's own. The copy is taken
  // before the reset below clears it.
  const Result failure = Step(kFileWriteError, fileSystem_.CloseFile(file_));
  failure_.reset();
  return failure;
}
