#include "ExportSteps.h"

#include "ExportCommand.h"
#include "TrackList.h"
#include "common/AnsiText.h"

void ExportRecorder::SystemCallFailed(const SystemCallFailure& failure) {
  Tell(record.failures.emplace_back(failure));
}

void ExportRecorder::ContainerTooLarge(const std::wstring& path, std::uint64_t size) {
  Tell(record.refusal.emplace(path, size));
}

void ExportRecorder::TrackListWritten(const std::wstring& path, std::uint32_t tracks) {
  Tell(record.list.emplace(path, tracks));
}

void ExportRecorder::TrackWritten(const TrackRecord& track) {
  Tell(record.tracks.emplace_back(track));
}

void ExportRecorder::TrackNotWritten(std::uint32_t track, const std::wstring& path, bool removed) {
  Tell(record.notWritten.emplace(track, path, removed));
}

void ExportRecorder::Tell(const ExportEvent& event) const {
  if (listener) {
    listener(event);
  }
}

namespace {

// A file whose write failed is removed: a short copy would pass for a whole
// one, and the importer would take it. False if even that failed.
bool RemovePartialFile(FileSystem& fileSystem, OutputFile& file, const std::wstring& path) {
  file.Close();
  return !fileSystem.RemoveFile(path).Failed();
}

// The list comes first and is complete before any track file is made. A list
// that cannot be written is reported and the tracks are written all the same.
void WriteTrackList(FileSystem& fileSystem, ExportRecorder& report, const BoundaryList& boundaries,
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

}  // namespace

void WriteTracks(FileSystem& fileSystem, ExportRecorder& report, const BoundaryList& boundaries,
                 const std::wstring& prefix, const TrackCopy& copy) {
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
    std::optional<SystemCallFailure> failed = copy(trackFile, start, end);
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
