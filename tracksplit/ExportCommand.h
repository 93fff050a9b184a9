#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "ExportReport.h"
#include "common/FileSystem.h"

inline constexpr wchar_t kTrackListFileName[] = L"bgmlist.txt";

// The export: maps the container, then asks for the folder prefix (only
// then, so that a bad container is the one thing reported), writes the track
// list and the track files into it and tells report what happens as it
// happens. The prefix ends in the separator; file names are appended to it.
// A RangeError from readFolderPrefix leaves with the container released.
ExportOutcome RunExport(FileSystem& fileSystem, ExportReport& report,
                        const std::wstring& containerPath,
                        const std::function<std::wstring()>& readFolderPrefix);

// Writes "bgmlist.txt", then 1.kvs .. N.kvs, from the mapped container.
void ExportStreams(FileSystem& fileSystem, ExportReport& report, const std::byte* view,
                   std::uint32_t size, const std::wstring& prefix, ExportOutcome& outcome);
