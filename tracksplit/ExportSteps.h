#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ExportReport.h"
#include "StreamScanner.h"
#include "common/FileSystem.h"
#include "common/OutputFile.h"
#include "common/SystemCallFailure.h"

// What both exports do once the container's markers are known: the mapped one
// of the window and trackcli's, which reads through a buffer. Only how a
// track's bytes reach its file differs.

// Keeps each event in the record, then tells the listener.
struct ExportRecorder {
  ExportRecord& record;
  const ExportListener& listener;

  void SystemCallFailed(const SystemCallFailure& failure);
  void ContainerTooLarge(const std::wstring& path, std::uint64_t size);
  void TrackListWritten(const std::wstring& path, std::uint32_t tracks);
  void TrackWritten(const TrackRecord& track);
  void TrackNotWritten(std::uint32_t track, const std::wstring& path, bool removed);

 private:
  void Tell(const ExportEvent& event) const;
};

// Writes the container's bytes start..end to a freshly created file: the
// first failure, of the write or of reading the container.
using TrackCopy = std::function<std::optional<SystemCallFailure>(
    OutputFile& file, std::uint32_t start, std::uint32_t end)>;

// Writes "bgmlist.txt", then 1.kvs .. N.kvs, each through copy, and stops at
// the first track that cannot be written whole.
void WriteTracks(FileSystem& fileSystem, ExportRecorder& report, const BoundaryList& boundaries,
                 const std::wstring& prefix, const TrackCopy& copy);
