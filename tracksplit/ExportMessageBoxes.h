#pragma once

#include <functional>
#include <string>

#include "ExportReport.h"
#include "common/FileSystem.h"
#include "common/MessageOwner.h"

inline constexpr wchar_t kContainerTooLargeText[] = L"文件过大(4GB或以上),无法导出!";
inline constexpr wchar_t kContainerTooLargeTitle[] = L"Error!!!";

// The exporter window's account of an export: a box for each failed system
// call and for a container too large to list; nothing on success.
class ExportMessageBoxes final : public ExportReport {
 public:
  explicit ExportMessageBoxes(MessageOwner& owner) : owner_(owner) {}

  void SystemCallFailed(const SystemCallFailure& failure) override;
  void ContainerTooLarge(const std::wstring& path, std::uint64_t size) override;

 private:
  MessageOwner& owner_;
};

// What the export button does: the export into the folder text made a prefix
// by EnsureTrailingBackslash, reported in boxes owned by
// owner. Throws RangeError on an empty folder text, after releasing the container.
void ExportContainer(FileSystem& fileSystem, MessageOwner& owner, const std::wstring& containerPath,
                     const std::function<std::wstring()>& readDestinationFolder);
