#pragma once

#include <functional>
#include <string>

#include "ImportReport.h"
#include "common/FileSystem.h"
#include "common/MessageOwner.h"

inline constexpr wchar_t kSizeCheckFailedText[] = L"文件大小效验失败!";
inline constexpr wchar_t kSizeCheckFailedTitle[] = L"Error!!!";

// The importer window's account of an import: a box for each failed system
// call of the container, for a container of the wrong size and for a stream
// file that could be opened but not mapped; a stream file that cannot be
// opened or does not fit is passed over in silence.
class ImportMessageBoxes final : public ImportReport {
 public:
  explicit ImportMessageBoxes(MessageOwner& owner) : owner_(owner) {}

  void SystemCallFailed(const SystemCallFailure& failure) override;
  void ContainerSizeRefused(const std::wstring& path, std::uint64_t expected,
                            std::uint64_t actual) override;
  void SlotDone(const SlotResult& result) override;

 private:
  MessageOwner& owner_;
};

// What the import button does: the import from the folder text made a prefix
// by EnsureTrailingBackslash, with the built-in slot table,
// reported in boxes owned by owner. Throws RangeError on an empty folder text, after releasing the
// container unchanged.
void ImportContainer(FileSystem& fileSystem, MessageOwner& owner, const std::wstring& containerPath,
                     const std::function<std::wstring()>& readStreamFolder);
