#pragma once

#include <functional>
#include <string>

#include "ExportReport.h"
#include "common/FileSystem.h"
#include "common/MessageOwner.h"

inline constexpr wchar_t kContainerTooLargeTitle[] = L"Error!!!";

// The exporter window's listener: a box for each failed system call and for
// a container too large to list; nothing on success.
class ExportMessageBoxes {
 public:
  explicit ExportMessageBoxes(MessageOwner& owner) : owner_(owner) {}

  void operator()(const ExportEvent& event) const;

 private:
  MessageOwner& owner_;
};

// What the export button does: the export into the folder text made a prefix
// by EnsureTrailingBackslash, reported in boxes owned by
// owner. Throws RangeError on an empty folder text, after releasing the container.
void ExportContainer(FileSystem& fileSystem, MessageOwner& owner, const std::wstring& containerPath,
                     const std::function<std::wstring()>& readDestinationFolder);
