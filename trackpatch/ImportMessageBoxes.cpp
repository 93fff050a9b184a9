#include "ImportMessageBoxes.h"

#include "ImportCommand.h"
#include "common/FolderPath.h"
#include "common/SystemError.h"

void ImportMessageBoxes::SystemCallFailed(const SystemCallFailure& failure) {
  ShowSystemError(owner_, failure.operation, failure.code);
}

void ImportMessageBoxes::ContainerSizeRefused(const std::wstring& /*path*/,
                                              std::uint64_t /*expected*/,
                                              std::uint64_t /*actual*/) {
  owner_.ShowMessage(kSizeCheckFailedText, kSizeCheckFailedTitle, MessageIcon::None);
}

void ImportMessageBoxes::SlotDone(const SlotResult& result) {
  if (result.outcome == SlotOutcome::Empty || result.outcome == SlotOutcome::Unreadable) {
    ShowSystemError(owner_, result.failure.operation, result.failure.code);
  }
}

void ImportContainer(FileSystem& fileSystem, MessageOwner& owner, const std::wstring& containerPath,
                     const std::function<std::wstring()>& readStreamFolder) {
  ImportMessageBoxes report(owner);
  RunImport(fileSystem, report, containerPath,
            [&] { return EnsureTrailingBackslash(readStreamFolder()); });
}
