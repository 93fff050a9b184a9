#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "common/FileSystem.h"
#include "common/MessageOwner.h"

inline constexpr wchar_t kSizeCheckFailedText[] = L"文件大小效验失败!";
inline constexpr wchar_t kSizeCheckFailedTitle[] = L"Error!!!";

// What the import button does: opens the container for patching, refuses it
// unless it has the one known size, maps it, then reads the stream folder text
// (only then, so a bad container is the one thing reported), imports into it
// and flushes the view so that a failed write-back is reported. Throws
// RangeError on an empty folder text, after releasing the container unchanged.
void ImportContainer(FileSystem& fileSystem, MessageOwner& owner, const std::wstring& containerPath,
                     const std::function<std::wstring()>& readStreamFolder);

// For N = 1 .. 70, copies folder + "N.kvs" over the start of slot N of the
// container's writable view when the file exists and fits. folder ends in "\".
void ImportStreams(FileSystem& fileSystem, MessageOwner& owner, std::byte* view,
                   const std::wstring& folder);
