#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "FileSystem.h"
#include "SystemCallFailure.h"

// A file the program writes, whose failures come back as a command reports
// them: the operation's text ("FileCreate Error!", "FileWrite Error!",
// "FlushFileBuffers Error!") and the file's path. After a failure the file
// takes nothing more: later writes and flushes give that first failure again
// without a system call, and so does Close, which still closes. The file is
// closed at the latest on destruction; close it explicitly to learn whether
// the close lost anything.
class OutputFile {
 public:
  using Result = std::optional<SystemCallFailure>;

  explicit OutputFile(FileSystem& fileSystem) : fileSystem_(fileSystem) {}
  ~OutputFile() { Close(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Create-always: an existing file is truncated. Whatever was open before
  // is closed first.
  Result Create(const std::wstring& path);
  // Creates a file that must not exist yet; an existing one is left alone.
  Result CreateNew(const std::wstring& path);

  // Only once created.
  Result Write(const std::byte* data, std::size_t size);
  Result WriteAt(std::uint64_t offset, const std::byte* data, std::size_t size);
  // Copies bytes of another open file to the end of what was written,
  // inside the system where it can (FileSystem::CopyInSystem): how many it
  // copied, which may be fewer or none. Never a failure: the rest is written
  // with Write, which tells what fails.
  std::size_t CopyInSystem(NativeHandle from, std::uint64_t offset, std::size_t size);
  // Writes what the system holds of the file through to the disk.
  Result Flush();
  // The first failure since the file was created, else the close's own,
  // which can be the first to tell that written bytes never reached the
  // file. Nothing when nothing was open.
  Result Close();

 private:
  Result Created(const SystemCallResult& created, NativeHandle file, const std::wstring& path);
  // Keeps the first failure, which every later step returns.
  Result Step(const wchar_t* operation, const SystemCallResult& result);

  FileSystem& fileSystem_;
  NativeHandle file_ = 0;
  bool open_ = false;
  std::wstring path_;
  Result failure_;
};
