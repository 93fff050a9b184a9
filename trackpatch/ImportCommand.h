#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "common/FileSystem.h"
#include "common/MessageOwner.h"
#include "common/SystemCallResult.h"

inline constexpr wchar_t kSizeCheckFailedText[] = L"文件大小效验失败!";
inline constexpr wchar_t kSizeCheckFailedTitle[] = L"Error!!!";

// What became of one slot's stream file.
enum class SlotOutcome {
  NotOpened,      // no such file, or it cannot be opened: passed over in silence
  TooLarge,       // larger than the slot: passed over in silence
  MappingFailed,  // an empty file fails here too
  ViewFailed,
  Replaced,  // copied over the start of the slot (in a dry run: would be)
};

struct SlotResult {
  std::uint32_t slot;
  SlotOutcome outcome;
  std::uint64_t streamSize;  // once the file is open
  SystemErrorCode code;      // of the call that failed
};

// What the command-line tool adds to the window's import; the defaults are
// the window's.
struct ImportOptions {
  // Opens the container read-only and copies and flushes nothing; every
  // check and every stream file's open, mapping and view are still made.
  bool dryRun = false;
  // Called once the container is mapped and the folder text read, before any
  // slot is written. Returning false stops with the container unchanged.
  std::function<bool(const std::byte* view, std::uint32_t size)> beforeImport;
  // Told of every slot, 1 to 70, in order.
  std::function<void(const SlotResult&)> onSlot;
};

// What the import button does: opens the container for patching, refuses it
// unless it has the one known size, maps it, then reads the stream folder text
// (only then, so a bad container is the one thing reported), imports into it
// and flushes the view so that a failed write-back is reported. Throws
// RangeError on an empty folder text, after releasing the container unchanged.
void ImportContainer(FileSystem& fileSystem, MessageOwner& owner, const std::wstring& containerPath,
                     const std::function<std::wstring()>& readStreamFolder,
                     const ImportOptions& options = {});

// For N = 1 .. 70, copies folder + "N.kvs" over the start of slot N of the
// container's writable view when the file exists and fits. folder ends in "\".
void ImportStreams(FileSystem& fileSystem, MessageOwner& owner, std::byte* view,
                   const std::wstring& folder, const ImportOptions& options = {});
