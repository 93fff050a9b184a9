#pragma once

#include <functional>
#include <string>

#include "ExportReport.h"
#include "common/FileSystem.h"

inline constexpr wchar_t kTrackListFileName[] = L"bgmlist.txt";

// The export: maps the container, then asks for the folder prefix (only
// then, so that a bad container is the one thing reported), writes the track
// list and the track files into it and tells listener (if any) each event
// as it happens. The prefix ends in the separator; file names are appended to
// it. A RangeError from readFolderPrefix leaves with the container released.
ExportRecord RunExport(FileSystem& fileSystem, const ExportListener& listener,
                       const std::wstring& containerPath,
                       const std::function<std::wstring()>& readFolderPrefix);
