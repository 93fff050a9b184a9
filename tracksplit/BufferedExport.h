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
//
// stopRequested, when given, is asked before the list and before each piece
// of a track: once it says yes, nothing more is written, and the track in
// hand is removed as a failed one is, its failure kExportStopped.
ExportRecord RunBufferedExport(FileSystem& fileSystem, const ExportListener& listener,
                               const std::wstring& containerPath,
                               const std::function<std::wstring()>& readFolderPrefix,
                               std::size_t pieceSize = kExportPieceSize,
                               const std::function<bool()>& stopRequested = {});

// The failure of a track stopped on request: no system call failed.
inline constexpr wchar_t kExportStopped[] = L"Stopped";
