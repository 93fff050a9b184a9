#include "Backup.h"
#include "Commands.h"
#include "FailureText.h"
#include "Journal.h"
#include "JournalPlaces.h"
#include "StandardStreamGuard.h"
#include "TextFormat.h"
#include "TrackCli.h"
#include "common/MappedContainer.h"
#include "common/SystemError.h"
#include "common/SystemErrorText.h"

namespace {

class Recover {
 public:
  Recover(FileSystem& fileSystem, Console& console, const std::wstring& path)
      : fileSystem_(fileSystem), console_(console), path_(path) {}

  int Run() {
    // The lock first: while a patch runs, its journal is not a cut-off one.
    const MapAttempt attempt = container_.OpenAndMap(path_, [](std::uint64_t) { return true; });
    if (attempt.step == MapAttempt::Step::OpenFailed && IsInUse(attempt.failure.code)) {
      console_.Error(path_ + L" is in use by another program (" + FailureLine(attempt.failure) +
                     L"); nothing was done: run recover again once it has finished\n");
      return kExitFailure;
    }
    if (!attempt.Mapped()) {
      return Failed(attempt.failure);
    }
    JournalPlaces places;
    if (const auto failure = LocateJournals(fileSystem_, container_.File(), path_, places)) {
      return Failed(*failure);
    }
    const FoundJournals found = FindJournals(fileSystem_, places);
    journalPath_ = found.first.value_or(places.journalPath);
    if (!found.first && places.names == 1) {
      if (const SystemCallResult fits = fileSystem_.CheckNameFits(journalPath_); fits.Failed()) {
        console_.Out(L"no journal can exist beside " + path_ + L": " + journalPath_ +
                     L" would be a name too long for its file system " +
                     CodeAndDescription(fits.ErrorCode()) + L"; nothing to recover\n");
        return kExitSuccess;
      }
    }
    // Both journals go when recover succeeds: the one beside the name given
    // is asked for first, before the file's own is acted on.
    if (found.second) {
      if (const SystemCallResult removable = fileSystem_.CheckRemovable(*found.second);
          removable.Failed()) {
        return CannotRemove(*found.second, removable);
      }
    }
    // Nor is the file's own undone when the other is damaged: recover would
    // then stop half way.
    if (found.second) {
      JournalFile second(fileSystem_);
      if (const auto failure = second.Read(*found.second, path_, container_)) {
        return Failed(*failure);
      }
      if (second.State() == JournalState::Damaged) {
        journalPath_ = *found.second;
        return DamagedRefusal(second);
      }
    }
    if (!RemoveCutOffBackup()) {
      return kExitFailure;
    }
    int status = Settle(places);
    if (status == kExitSuccess && found.second) {
      // Beside the file's own name is this version's; the one beside the
      // name given is 1.0.0's, judged against what the first left.
      journalPath_ = *found.second;
      status = Settle(places);
    }
    return status;
  }

 private:
  // Judges the journal at journalPath_ against the container as it is now,
  // and acts on it.
  int Settle(const JournalPlaces& places) {
    // Asked before the journal is opened, which on Windows holds it without
    // sharing.
    removable_ = SystemCallResult::Success();
    FileKind kind = FileKind::Other;
    if (!fileSystem_.QueryKind(journalPath_, kind).Failed()) {
      removable_ = fileSystem_.CheckRemovable(journalPath_);
    }
    JournalFile journal(fileSystem_);
    if (const auto failure = journal.Read(journalPath_, path_, container_)) {
      return Failed(*failure);
    }
    switch (journal.State()) {
      case JournalState::Missing:
        if (places.names > 1) {
          // A patch through another name left its journal beside that one.
          console_.Error(L"no journal beside " + path_ + L", but it has " +
                         GroupedNumber(places.names) +
                         L" names (hard links to one file): a journal beside another of them "
                         L"cannot be found from here, so recover cannot tell whether it is "
                         L"partly patched. Nothing was done; run trackcli recover through the "
                         L"name the patch was given\n");
          return kExitFailure;
        }
        console_.Out(L"no journal beside " + path_ +
                     (places.givenJournalPath.empty() ? L"" : L" or its file " + places.filePath) +
                     L": nothing to recover\n");
        return kExitSuccess;
      case JournalState::CutOff:
        journal.Release();
        if (const auto failure = RemoveJournal(fileSystem_, journalPath_)) {
          return Failed(*failure);
        }
        console_.Out(journalPath_ + L" was cut off before " + path_ +
                     L" changed: removed; the container is as it was\n");
        return kExitSuccess;
      case JournalState::Damaged:
        return DamagedRefusal(journal);
      case JournalState::ForeignContainer:
        console_.Error(journalPath_ + L" does not fit " + path_ + L" as it is now: " +
                       journal.Why() + L". Both are left as they are. " + WhatToDo());
        return kExitFailure;
      case JournalState::Complete:
        break;
    }
    if (journal.Contents().FullyPatched()) {
      // The patch had written everything; only its journal was left. What
      // it wrote may still be only in memory: on the disk first.
      if (const SystemCallResult flushed = container_.Flush(); flushed.Failed()) {
        return Failed({kFlushViewOfFileError, path_, flushed.ErrorCode()});
      }
      if (const SystemCallResult synced = fileSystem_.FlushFile(container_.File());
          synced.Failed()) {
        return Failed({kFlushFileBuffersError, path_, synced.ErrorCode()});
      }
      journal.Release();
      if (const auto failure = RemoveJournal(fileSystem_, journalPath_)) {
        return Failed(*failure);
      }
      console_.Out(L"the patch recorded in " + journalPath_ + L" had finished: " + path_ +
                   L" is fully patched, nothing was undone; the journal is removed\n");
      return kExitSuccess;
    }
    return Restore(journal);
  }

  int Restore(JournalFile& journal) {
    // A restore whose journal cannot go would say "run recover again" for
    // ever: nothing is written unless it can.
    if (removable_.Failed()) {
      return CannotRemove(journalPath_, removable_);
    }
    // Only now are the container's blocks reserved: a recover that finds
    // nothing to do leaves a sparse file's holes and its modification time
    // alone. Writing a hole through the view needs a disk block, and a full
    // disk would then be a fault.
    if (const SystemCallResult allocated =
            fileSystem_.Allocate(container_.File(), 0, container_.Size());
        allocated.Failed()) {
      return Failed({kFileAllocateError, path_, allocated.ErrorCode()});
    }
    if (const SystemCallResult restored = journal.Restore(fileSystem_, container_.View());
        restored.Failed()) {
      return Failed({kFileWriteError, path_, restored.ErrorCode()},
                    L" may be partly restored; "
                    L"its journal is kept");
    }
    const std::size_t ranges = journal.Ranges().size();
    std::uint64_t bytes = 0;
    for (const JournalRange& range : journal.Ranges()) {
      bytes += range.length;
    }
    // The journal goes only once the restored bytes are on the disk; until
    // then recover can be run again.
    if (const SystemCallResult flushed = container_.Flush(); flushed.Failed()) {
      return Failed({kFlushViewOfFileError, path_, flushed.ErrorCode()},
                    L" may be partly restored; its journal is kept");
    }
    if (const SystemCallResult synced = fileSystem_.FlushFile(container_.File()); synced.Failed()) {
      return Failed({kFlushFileBuffersError, path_, synced.ErrorCode()},
                    L" may be partly restored; its journal is kept");
    }
    journal.Release();
    if (const auto failure = RemoveJournal(fileSystem_, journalPath_)) {
      console_.Error(FailureLine(*failure) + L"\n");
      console_.Error(L"recover incomplete: " + path_ +
                     L" is restored, but its journal is still there; run recover again\n");
      return kExitFailure;
    }
    console_.Out(L"restored " + Counted(ranges, L"range", L"ranges") + L" (" +
                 GroupedNumber(bytes) + L" bytes) of " + path_ + L" from " + journalPath_ +
                 L"; the container is as it was before the patch\n");
    return kExitSuccess;
  }

  int DamagedRefusal(const JournalFile& journal) {
    console_.Error(journalPath_ + L" is damaged: " + journal.Why() +
                   L". It cannot be trusted to undo the patch, and " + path_ +
                   L" may be partly patched. Both are left as they are. " + WhatToDo());
    return kExitFailure;
  }

  int CannotRemove(const std::wstring& journal, const SystemCallResult& removable) {
    const std::wstring folder = FolderOfFile(journal);
    console_.Error(L"recover cannot remove " + journal + L" once " + path_ + L" is restored: " +
                   folder + L" does not let this user remove it " +
                   CodeAndDescription(removable.ErrorCode()) +
                   L"; it takes write and search permission on " + folder +
                   L" (and, if that folder is sticky, owning the journal or the folder)\n");
    console_.Error(L"recover failed: " + path_ + L" and its journal are as they were\n");
    return kExitFailure;
  }

  // A backup's partial file exists only before its rename, and the patch
  // touches the container only after it: it is never anything to keep.
  bool RemoveCutOffBackup() {
    const std::wstring partial = PartialPath(BackupPath(path_));
    FileKind kind = FileKind::Other;
    if (fileSystem_.QueryKind(partial, kind).Failed() || kind != FileKind::Regular) {
      return true;
    }
    if (const SystemCallResult removed = fileSystem_.RemoveFile(partial); removed.Failed()) {
      Failed({kDeleteFileError, partial, removed.ErrorCode()});
      return false;
    }
    console_.Out(L"removed " + partial + L", a backup cut off before it was whole\n");
    return true;
  }

  std::wstring WhatToDo() {
    const std::wstring backup = BackupPath(path_);
    FileKind kind = FileKind::Other;
    const bool hasBackup =
        !fileSystem_.QueryKind(backup, kind).Failed() && kind == FileKind::Regular;
    return (hasBackup ? L"Copy " + backup + L", the backup made before the patch, over " + path_
                      : L"If you have a backup of " + path_ + L", copy it over the container") +
           L", then remove " + journalPath_ + L"; or check the container with trackcli split.\n";
  }

  int Failed(const SystemCallFailure& failure,
             const std::wstring& state = L" and its journal are as they were") {
    console_.Error(FailureLine(failure) + L"\n");
    console_.Error(L"recover failed: " + path_ + state + L"\n");
    return kExitFailure;
  }

  FileSystem& fileSystem_;
  Console& console_;
  const std::wstring& path_;
  std::wstring journalPath_;
  SystemCallResult removable_ = SystemCallResult::Success();
  MappedContainer container_{fileSystem_, AccessProfile::PatchInPlace};
};

}  // namespace

int RunRecoverCommand(FileSystem& fileSystem, Console& standard, const CommandLine& commandLine) {
  const std::wstring& container = commandLine.operands[0];
  StandardStreamGuard console(fileSystem, standard, ContainerFiles(fileSystem, container), false);
  if (const auto& refusal = console.Refusal()) {
    console.Error(*refusal + L"\n");
    return kExitFailure;
  }
  return Recover(fileSystem, console, container).Run();
}
