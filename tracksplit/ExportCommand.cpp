#include "ExportCommand.h"

#include <limits>

#include "StreamScanner.h"
#include "TrackList.h"
#include "common/AnsiText.h"
#include "common/FolderPath.h"
#include "common/MappedContainer.h"
#include "common/OutputFile.h"
#include "common/SystemError.h"

namespace {

// The list comes first and is complete before any track file is made. A list
// that cannot be written is reported and the tracks are written all the same.
void WriteTrackList(FileSystem& fileSystem, MessageOwner& owner, const BoundaryList& boundaries,
                    const std::wstring& folder) {
  OutputFile list(fileSystem);
  const SystemCallResult created = list.Create(folder + kTrackListFileName);
  if (created.Failed()) {
    ShowSystemError(owner, kFileCreateError, created.ErrorCode());
    return;
  }
  for (std::size_t track = 1; track < boundaries.size(); ++track) {
    const std::string line = ToAnsiCodePage(FormatTrackListLine(
        static_cast<std::uint32_t>(track), boundaries[track - 1], boundaries[track]));
    const SystemCallResult written =
        list.Write(reinterpret_cast<const std::byte*>(line.data()), line.size());
    if (written.Failed()) {
      ShowSystemError(owner, kFileWriteError, written.ErrorCode());
      return;
    }
  }
}

}  // namespace

void ExportStreams(FileSystem& fileSystem, MessageOwner& owner, const std::byte* view,
                   std::uint32_t size, const std::wstring& folder, const ExportOptions& options) {
  const BoundaryList boundaries = FindStreamOffsets(view, size);
  const std::size_t trackCount = boundaries.size() - 1;
  if (trackCount == 0) {
    return;
  }
  WriteTrackList(fileSystem, owner, boundaries, folder);

  for (std::size_t track = 1; track <= trackCount; ++track) {
    OutputFile trackFile(fileSystem);
    const SystemCallResult created = trackFile.Create(folder + std::to_wstring(track) + L".kvs");
    if (created.Failed()) {
      ShowSystemError(owner, kFileCreateError, created.ErrorCode());
      return;
    }
    const std::uint32_t start = boundaries[track - 1];
    const SystemCallResult written = trackFile.Write(view + start, boundaries[track] - start);
    if (written.Failed()) {
      ShowSystemError(owner, kFileWriteError, written.ErrorCode());
      return;
    }
    if (options.onTrackWritten) {
      options.onTrackWritten(static_cast<std::uint32_t>(track), start, boundaries[track] - start);
    }
  }
}

void ExportContainer(FileSystem& fileSystem, MessageOwner& owner, const std::wstring& containerPath,
                     const std::function<std::wstring()>& readDestinationFolder,
                     const ExportOptions& options) {
  MappedContainer container(fileSystem, AccessProfile::ReadForExport);
  const SystemCallResult opened = container.Open(containerPath);
  if (opened.Failed()) {
    ShowSystemError(owner, kFileOpenError, opened.ErrorCode());
    return;
  }
  if (container.Size() > std::numeric_limits<std::uint32_t>::max()) {
    container.Release();
    owner.ShowMessage(kContainerTooLargeText, kContainerTooLargeTitle, MessageIcon::None);
    return;
  }
  const SystemCallResult mapped = container.CreateMapping();
  if (mapped.Failed()) {
    ShowSystemError(owner, kCreateFileMappingError, mapped.ErrorCode());
    return;
  }
  const SystemCallResult viewed = container.MapView();
  if (viewed.Failed()) {
    ShowSystemError(owner, kMapViewOfFileError, viewed.ErrorCode());
    return;
  }
  const std::wstring folder = EnsureTrailingSeparator(readDestinationFolder());
  ExportStreams(fileSystem, owner, container.View(), static_cast<std::uint32_t>(container.Size()),
                folder, options);
}
