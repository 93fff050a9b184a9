/*
 * Turns import events into message boxes by visiting the event variant, and runs the import with
 * that listener. The folder text comes through a callback, so it is read only when RunImport asks
 * for it.
 */
#include "ImportMessageBoxes.h"

#include "ImportCommand.h"
#include "common/FolderPath.h"
#include "common/SystemError.h"

namespace {

struct BoxFor {
  MessageOwner& owner;

  void operator()(const SystemCallFailure& failure) const {
    ShowSystemError(owner, failure.operation, failure.code);
  }
  void operator()(const ContainerSizeRefused& /*refusal*/) const {
    owner.ShowMessage(kSizeCheckFailedText, kSizeCheckFailedTitle, MessageIcon::None);
  }
  void operator()(const SlotResult& result) const {
    // NotOpened carries a failure too but raises no box, so a folder holding only some of the
    // streams can be imported quietly.
    if (result.outcome == SlotOutcome::Empty || result.outcome == SlotOutcome::Unreadable) {
      ShowSystemError(owner, result.failure.operation, result.failure.code);
    }
  }
};

}  // namespace

ImportListener ImportMessageBoxes(MessageOwner& owner) {
  // The listener holds a reference, so owner must outlive it.
  return [&owner](const ImportEvent& event) { std::visit(BoxFor{owner}, event); };
}

void ImportContainer(FileSystem& fileSystem, MessageOwner& owner, const std::wstring& containerPath,
                     const std::function<std::wstring()>& readStreamFolder) {
  RunImport(fileSystem, ImportMessageBoxes(owner), containerPath,
            [&] { return EnsureTrailingBackslash(readStreamFolder()); });
}
