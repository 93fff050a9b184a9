/*
 * Exports from a mapped container: the markers are searched in the view, and WriteTracks gets a
 * callback that writes each track straight from it. The container object must therefore stay alive
 * until WriteTracks returns.
 */
#include "ExportCommand.h"

#include <limits>

#include "ExportSteps.h"
#include "StreamScanner.h"
#include "common/MappedContainer.h"

ExportRecord RunExport(FileSystem& fileSystem, const ExportListener& listener,
                       const std::wstring& containerPath,
                       const std::function<std::wstring()>& readFolderPrefix) {
  ExportRecord record;
  ExportRecorder report{record, listener};
  MappedContainer container(fileSystem, AccessProfile::ReadForExport);
  // The largest size accepted is 4294967295 bytes, so the cast to 32 bits further down loses
  // nothing.
  const MapAttempt attempt = container.OpenAndMap(containerPath, [](std::uint64_t size) {
    return size <= std::numeric_limits<std::uint32_t>::max();
  });
  const auto tooLarge = [&] { report.ContainerTooLarge(containerPath, container.Size()); };
  if (!MappedOrTold(attempt, tooLarge,
                    [&](const SystemCallFailure& failure) { report.SystemCallFailed(failure); })) {
    return record;
  }
  record.containerRead = true;
  const std::wstring prefix = readFolderPrefix();
  const std::byte* view = container.View();
  WriteTracks(fileSystem, report,
              FindStreamOffsets(view, static_cast<std::uint32_t>(container.Size())), prefix,
              [view](OutputFile& file, std::uint32_t start, std::uint32_t end) {
                // The range excludes end, so a track from 100 to 250 writes 150 bytes.
                return file.Write(view + start, end - start);
              });
  return record;
}
