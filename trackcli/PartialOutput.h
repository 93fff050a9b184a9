#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/OutputFile.h"

// A file written as PATH.partial and renamed to PATH only once it is whole,
// flushed and checked, so that PATH is never a cut file: an existing PATH
// stays as it was until then. The partial file is removed unless kept.
class PartialOutput {
 public:
  PartialOutput(FileSystem& fileSystem, std::wstring path);
  // Written first under another name than PATH.partial.
  PartialOutput(FileSystem& fileSystem, std::wstring path, std::wstring partialPath);
  ~PartialOutput() { Discard(); }
  PartialOutput(const PartialOutput&) = delete;
  PartialOutput& operator=(const PartialOutput&) = delete;

  const std::wstring& Path() const { return path_; }
  const std::wstring& PartialPath() const { return partialPath_; }

  OutputFile::Result Create();
  OutputFile::Result Write(const std::byte* data, std::size_t size) {
    return file_.Write(data, size);
  }
  OutputFile::Result WriteAt(std::uint64_t offset, const std::byte* data, std::size_t size) {
    return file_.WriteAt(offset, data, size);
  }
  // Flushed and closed: the partial file is whole and may be read back.
  OutputFile::Result Finish();
  // Renamed over PATH; on failure the partial file is removed.
  OutputFile::Result Keep();
  // Closed and removed, unless kept.
  void Discard();

 private:
  FileSystem& fileSystem_;
  std::wstring path_;
  std::wstring partialPath_;
  OutputFile file_;
  bool created_ = false;
};

// PATH.partial, the name a PartialOutput writes first.
std::wstring PartialPathOf(const std::wstring& path);
