#include "ExportCommand.h"

#include <limits>

#include "StreamScanner.h"
#include "TrackList.h"
#include "common/AnsiText.h"
#include "common/MappedContainer.h"
#include "common/OutputFile.h"

namespace {

// A file whose write failed is removed: a short copy would pass for a whole
// one, and the importer would take it. False if even that failed.
bool RemovePartialFile(FileSystem& fileSystem, OutputFile& file, const std::wstring& path) {
  file.Close();
  return !fileSystem.RemoveFile(path).Failed();
}

// The list comes first and is complete before any track file is made. A list
// that cannot be written is reported and the tracks are written all the same.
bool WriteTrackList(FileSystem& fileSystem, ExportReport& report, const BoundaryList& boundaries,
                    const std::wstring& prefix) {
  const std::wstring path = prefix + kTrackListFileName;
  OutputFile list(fileSystem);
  if (const OutputFile::Result failed = list.Create(path)) {
    report.SystemCallFailed(*failed);
    return false;
  }
  for (std::size_t track = 1; track < boundaries.size(); ++track) {
    const std::string line = ToAnsiCodePage(FormatTrackListLine(
        static_cast<std::uint32_t>(track), boundaries[track - 1], boundaries[track]));
    if (const OutputFile::Result failed =
            list.Write(reinterpret_cast<const std::byte*>(line.data()), line.size())) {
      report.SystemCallFailed(*failed);
      // A list that exists names every track found.
      RemovePartialFile(fileSystem, list, path);
      return false;
    }
  }
  // A close can be the first to tell that the data did not reach the file.
  if (const OutputFile::Result failed = list.Close()) {
    report.SystemCallFailed(*failed);
    RemovePartialFile(fileSystem, list, path);
    return false;
  }
  report.TrackListWritten(path, static_cast<std::uint32_t>(boundaries.size() - 1));
  return true;
}

}  // namespace

void ExportStreams(FileSystem& fileSystem, ExportReport& report, const std::byte* view,
                   std::uint32_t size, const std::wstring& prefix, ExportOutcome& outcome) {
  const BoundaryList boundaries = FindStreamOffsets(view, size);
  const std::size_t trackCount = boundaries.size() - 1;
  outcome.tracksFound = static_cast<std::uint32_t>(trackCount);
  if (trackCount == 0) {
    return;
  }
  outcome.listWritten = WriteTrackList(fileSystem, report, boundaries, prefix);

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
    ++outcome.tracksWritten;
    outcome.bytesWritten += end - start;
    report.TrackWritten({track, start, end, path});
  }
}

ExportOutcome RunExport(FileSystem& fileSystem, ExportReport& report,
                        const std::wstring& containerPath,
                        const std::function<std::wstring()>& readFolderPrefix) {
  ExportOutcome outcome;
  MappedContainer container(fileSystem, AccessProfile::ReadForExport);
  const MapAttempt attempt = container.OpenAndMap(containerPath, [](std::uint64_t size) {
    return size <= std::numeric_limits<std::uint32_t>::max();
  });
  if (attempt.step == MapAttempt::Step::SizeRefused) {
    report.ContainerTooLarge(containerPath, container.Size());
    return outcome;
  }
  if (!attempt.Mapped()) {
    report.SystemCallFailed(attempt.failure);
    return outcome;
  }
  outcome.containerMapped = true;
  const std::wstring prefix = readFolderPrefix();
  ExportStreams(fileSystem, report, container.View(), static_cast<std::uint32_t>(container.Size()),
                prefix, outcome);
  return outcome;
}
