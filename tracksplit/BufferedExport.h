#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "ExportReport.h"
#include "common/FileSystem.h"

// The pieces the container is read in: a few per thread are held, whatever
// the container's size.
inline constexpr std::size_t kExportPieceSize = std::size_t{1} << 20;

// The export as RunExport makes it (the same files, written in the same
// order, the same events, the same leftovers when a write fails), but with
// the container read rather than mapped, in pieces of pieceSize bytes read
// ahead on the file layer's threads: once to find the markers, then track by
// track into the track files, the reads running ahead of the writes. A
// container that shrinks under the reads is a failed read ("FileRead Error!"
// with its path), never a signal.
ExportRecord RunBufferedExport(FileSystem& fileSystem, const ExportListener& listener,
                               const std::wstring& containerPath,
                               const std::function<std::wstring()>& readFolderPrefix,
                               std::size_t pieceSize = kExportPieceSize);
