#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "ExportReport.h"
#include "common/FileSystem.h"

// A few MiB at most are held whatever the container's size.
inline constexpr std::size_t kExportBufferSize = std::size_t{1} << 20;

// The export as RunExport makes it (the same files, written in the same
// order, the same events, the same leftovers when a write fails), but with
// the container read rather than mapped: once through one buffer of
// bufferSize bytes to find the markers, then track by track through the same
// buffer into the track files. A container that shrinks under the reads is a
// failed read ("FileRead Error!" with its path), never a signal.
ExportRecord RunBufferedExport(FileSystem& fileSystem, const ExportListener& listener,
                               const std::wstring& containerPath,
                               const std::function<std::wstring()>& readFolderPrefix,
                               std::size_t bufferSize = kExportBufferSize);
