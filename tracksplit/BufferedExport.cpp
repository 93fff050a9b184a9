#include "BufferedExport.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "ExportSteps.h"
#include "StreamScanner.h"
#include "common/MappedContainer.h"
#include "common/SystemError.h"

namespace {

// A marker cut by the end of one read is completed by the next: the last
// three bytes read are searched again in front of it.
constexpr std::size_t kCarriedBytes = sizeof StreamMarker - 1;

// Every marker of the container and its size, as FindStreamOffsets gives
// them for the whole file.
SystemCallResult FindMarkers(FileSystem& fileSystem, NativeHandle file, std::uint32_t size,
                             std::vector<std::byte>& buffer, BoundaryList& boundaries) {
  std::size_t carried = 0;
  for (std::uint32_t at = 0; at < size;) {
    const auto piece = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(buffer.size() - carried, std::uint64_t{size} - at));
    const SystemCallResult read = fileSystem.ReadAt(file, at, buffer.data() + carried, piece);
    if (read.Failed()) {
      return read;
    }
    const auto filled = static_cast<std::uint32_t>(carried + piece);
    const std::uint32_t origin = at - static_cast<std::uint32_t>(carried);
    const BoundaryList found = FindStreamOffsets(buffer.data(), filled);
    for (std::size_t k = 0; k + 1 < found.size(); ++k) {
      boundaries.push_back(origin + found[k]);
    }
    at += piece;
    carried = std::min<std::size_t>(kCarriedBytes, filled);
    std::memmove(buffer.data(), buffer.data() + filled - carried, carried);
  }
  boundaries.push_back(size);
  return SystemCallResult::Success();
}

}  // namespace

ExportRecord RunBufferedExport(FileSystem& fileSystem, const ExportListener& listener,
                               const std::wstring& containerPath,
                               const std::function<std::wstring()>& readFolderPrefix,
                               std::size_t bufferSize) {
  ExportRecord record;
  ExportRecorder report{record, listener};
  // Held open for its lock and its reads, never mapped.
  MappedContainer container(fileSystem, AccessProfile::ReadForExport);
  if (const SystemCallResult opened = container.Open(containerPath); opened.Failed()) {
    report.SystemCallFailed({kFileOpenError, containerPath, opened.ErrorCode()});
    return record;
  }
  const std::uint64_t size = container.Size();
  if (size > std::numeric_limits<std::uint32_t>::max()) {
    container.Release();
    report.ContainerTooLarge(containerPath, size);
    return record;
  }
  const std::wstring prefix = readFolderPrefix();
  std::vector<std::byte> buffer(std::max(bufferSize, kCarriedBytes + 1));
  const NativeHandle file = container.File();
  const auto readFailed = [&](const SystemCallResult& read) {
    return SystemCallFailure{kFileReadError, containerPath, read.ErrorCode()};
  };
  BoundaryList boundaries;
  if (const SystemCallResult read =
          FindMarkers(fileSystem, file, static_cast<std::uint32_t>(size), buffer, boundaries);
      read.Failed()) {
    report.SystemCallFailed(readFailed(read));
    return record;
  }
  record.containerRead = true;
  WriteTracks(
      fileSystem, report, boundaries, prefix,
      [&](OutputFile& track, std::uint32_t start,
          std::uint32_t end) -> std::optional<SystemCallFailure> {
        for (std::uint32_t at = start; at < end;) {
          const auto piece =
              static_cast<std::uint32_t>(std::min<std::uint64_t>(buffer.size(), end - at));
          if (const SystemCallResult read = fileSystem.ReadAt(file, at, buffer.data(), piece);
              read.Failed()) {
            return readFailed(read);
          }
          if (OutputFile::Result failed = track.Write(buffer.data(), piece)) {
            return failed;
          }
          at += piece;
        }
        return std::nullopt;
      });
  return record;
}
