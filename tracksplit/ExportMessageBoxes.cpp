/*
 * Shows an export's failures as message boxes and runs the export with that listener. Events for
 * the list, for written tracks and for a track not written raise no box of their own.
 */
#include "ExportMessageBoxes.h"

#include "ExportCommand.h"
#include "common/FolderPath.h"
#include "common/SystemError.h"

void ExportMessageBoxes::operator()(const ExportEvent& event) const {
  if (const auto* failure = std::get_if<SystemCallFailure>(&event)) {
    ShowSystemError(owner_, failure->operation, failure->code);
  } else if (std::holds_alternative<ContainerTooLarge>(event)) {
    owner_.ShowMessage(kContainerTooLargeText, kContainerTooLargeTitle, MessageIcon::None);
  }
}

void ExportContainer(FileSystem& fileSystem, MessageOwner& owner, const std::wstring& containerPath,
                     const std::function<std::wstring()>& readDestinationFolder) {
  ExportMessageBoxes report(owner);
  // RunExport's std::function parameter holds a copy of report, which refers to the same owner.
  RunExport(fileSystem, report, containerPath,
            [&] { return EnsureTrailingBackslash(readDestinationFolder()); });
}
