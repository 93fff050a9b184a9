#include "ExportMessageBoxes.h"

#include "ExportCommand.h"
#include "common/FolderPath.h"
#include "common/SystemError.h"

void ExportMessageBoxes::SystemCallFailed(const SystemCallFailure& failure) {
  ShowSystemError(owner_, failure.operation, failure.code);
}

void ExportMessageBoxes::ContainerTooLarge(const std::wstring& /*path*/, std::uint64_t /*size*/) {
  owner_.ShowMessage(kContainerTooLargeText, kContainerTooLargeTitle, MessageIcon::None);
}

void ExportContainer(FileSystem& fileSystem, MessageOwner& owner, const std::wstring& containerPath,
                     const std::function<std::wstring()>& readDestinationFolder) {
  ExportMessageBoxes report(owner);
  RunExport(fileSystem, report, containerPath,
            [&] { return EnsureTrailingBackslash(readDestinationFolder()); });
}
