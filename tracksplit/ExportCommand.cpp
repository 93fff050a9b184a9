#include "ExportCommand.h"

#include <limits>

#include "StreamScanner.h"
#include "TrackList.h"
#include "common/AnsiText.h"
#include "common/MappedContainer.h"
#include "common/OutputFile.h"

namespace {

// Keeps each event in the record, then tells the listener.
struct Recorder {
  ExportRecord& record;
  const ExportListener& listener;

  void SystemCallFailed(const SystemCallFailure& failure) {
    Tell(record.failures.emplace_back(failure));
  }
  void ContainerTooLarge(const std::wstring& path, std::uint64_t size) {
    Tell(record.refusal.emplace(path, size));
  }
  void TrackListWritten(const std::wstring& path, std::uint32_t tracks) {
    Tell(record.list.emplace(path, tracks));
  }
  void TrackWritten(const TrackRecord& track) { Tell(record.tracks.emplace_back(track)); }
  void TrackNotWritten(std::uint32_t track, const std::wstring& path, bool removed) {
    Tell(record.notWritten.emplace(track, path, removed));
  }

 private:
  void Tell(const ExportEvent& event) const {
    if (listener) {
      listener(event);
    }
  }
};

// A file whose write failed is removed: a short copy would pass for a whole
// one, and the importer would take it. False if even that failed.
bool RemovePartialFile(FileSystem& fileSystem, OutputFile& file, const std::wstring& path) {
  file.Close();
  return !fileSystem.RemoveFile(path).Failed();
}

// The list comes first and is complete before any track file is made. A list
// that cannot be written is reported and the tracks are written all the same.
void WriteTrackList(FileSystem& fileSystem, Recorder& report, const BoundaryList& boundaries,
                    const std::wstring& prefix) {
  const std::wstring path = prefix + kTrackListFileName;
  OutputFile list(fileSystem);
  if (const OutputFile::Result failed = list.Create(path)) {
    report.SystemCallFailed(*failed);
    return;
  }
  for (std::size_t track = 1; track < boundaries.size(); ++track) {
    const std::string line = ToAnsiCodePage(FormatTrackListLine(
        static_cast<std::uint32_t>(track), boundaries[track - 1], boundaries[track]));
    if (const OutputFile::Result failed =
            list.Write(reinterpret_cast<const std::byte*>(line.data()), line.size())) {
      report.SystemCallFailed(*failed);
      // A list that exists names every track found.
      RemovePartialFile(fileSystem, list, path);
      return;
    }
  }
  // A close can be the first to tell that the data did not reach the file.
  if (const OutputFile::Result failed = list.Close()) {
    report.SystemCallFailed(*failed);
    RemovePartialFile(fileSystem, list, path);
    return;
  }
  report.TrackListWritten(path, static_cast<std::uint32_t>(boundaries.size() - 1));
}

// Writes "bgmlist.txt", then 1.kvs .. N.kvs, from the mapped container.
void ExportStreams(FileSystem& fileSystem, Recorder& report, const std::byte* view,
                   std::uint32_t size, const std::wstring& prefix) {
  const BoundaryList boundaries = FindStreamOffsets(view, size);
  const std::size_t trackCount = boundaries.size() - 1;
  report.record.tracksFound = static_cast<std::uint32_t>(trackCount);
  if (trackCount == 0) {
    return;
  }
  WriteTrackList(fileSystem, report, boundaries, prefix);

  for (std::uint32_t track = 1; track <= trackCount; ++track) {
    const std::wstring path = prefix + std::to_wstring(track) + L".kvs";
    OutputFile trackFile(fileSystem);
    if (const OutputFile::Result failed = trackFile.Create(path)) {
      report.SystemCallFailed(*failed);
      return;
    }
    const std::uint32_t start = boundaries[track - 1];
    const std::uint32_t end = boundaries[track];
    OutputFile::Result failed = trackFile.Write(view + start, end - start);
    if (!failed) {
      failed = trackFile.Close();
    }
    if (failed) {
      report.SystemCallFailed(*failed);
      report.TrackNotWritten(track, path, RemovePartialFile(fileSystem, trackFile, path));
      return;
    }
    report.TrackWritten({track, start, end, path});
  }
}

}  // namespace

ExportRecord RunExport(FileSystem& fileSystem, const ExportListener& listener,
                       const std::wstring& containerPath,
                       const std::function<std::wstring()>& readFolderPrefix) {
  ExportRecord record;
  Recorder report{record, listener};
  MappedContainer container(fileSystem, AccessProfile::ReadForExport);
  const MapAttempt attempt = container.OpenAndMap(containerPath, [](std::uint64_t size) {
    return size <= std::numeric_limits<std::uint32_t>::max();
  });
  const auto tooLarge = [&] { report.ContainerTooLarge(containerPath, container.Size()); };
  if (!MappedOrTold(attempt, tooLarge,
                    [&](const SystemCallFailure& failure) { report.SystemCallFailed(failure); })) {
    return record;
  }
  record.containerMapped = true;
  const std::wstring prefix = readFolderPrefix();
  ExportStreams(fileSystem, report, container.View(), static_cast<std::uint32_t>(container.Size()),
                prefix);
  return record;
}
