#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "common/FileSystem.h"
#include "common/MessageOwner.h"

inline constexpr wchar_t kTrackListFileName[] = L"bgmlist.txt";
// Offsets are 32-bit: a container of 4 GiB or more cannot be listed.
inline constexpr wchar_t kContainerTooLargeText[] = L"文件过大(4GB或以上),无法导出!";
inline constexpr wchar_t kContainerTooLargeTitle[] = L"Error!!!";

// What the command-line tool adds to the window's export.
struct ExportOptions {
  // Told of each track file once it is written whole.
  std::function<void(std::uint32_t track, std::uint32_t start, std::uint32_t size)> onTrackWritten;
};

// What the export button does: maps the container, then reads the destination
// folder text (only then, so a bad container is the one thing reported) and
// exports into it. Throws RangeError on an empty folder text, after releasing
// the container.
void ExportContainer(FileSystem& fileSystem, MessageOwner& owner, const std::wstring& containerPath,
                     const std::function<std::wstring()>& readDestinationFolder,
                     const ExportOptions& options = {});

// Writes "bgmlist.txt" and 1.kvs .. N.kvs into folder, which ends in "\".
void ExportStreams(FileSystem& fileSystem, MessageOwner& owner, const std::byte* view,
                   std::uint32_t size, const std::wstring& folder,
                   const ExportOptions& options = {});
