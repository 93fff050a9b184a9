#include "Backup.h"
#include "Commands.h"
#include "Journal.h"
#include "JournalPlaces.h"
#include "OpenedFile.h"
#include "RecoverLines.h"
#include "RecoverRecord.h"
#include "StandardStreamGuard.h"
#include "common/FolderListing.h"
#include "common/FolderPath.h"
#include "common/SystemError.h"
#include "common/SystemErrorText.h"

namespace {

class Recover {
 public:
  Recover(FileSystem& fileSystem, Console& console, const std::wstring& path, bool json)
      : fileSystem_(fileSystem), path_(path), lines_(console, record_, json) {
    record_.container = path;
  }

  // The record, whole; its exit status is decided from it once recover is
  // done.
  const RecoverRecord& Run(const std::optional<std::wstring>& refusal) {
    if (refusal) {
      record_.failures.push_back(RefusedOperand{*refusal});
      lines_.Refused(*refusal);
    } else {
      Judge();
    }
    record_.exitStatus = RecoverExitStatus(record_);
    return record_;
  }

 private:
  void Judge() {
    // The lock first: while a patch runs, its journal is not a cut-off one.
    if (const SystemCallResult opened = container_.Open(path_, AccessProfile::PatchInPlace);
        opened.Failed()) {
      const SystemCallFailure failure{kFileOpenError, path_, opened.ErrorCode()};
      if (IsInUse(failure.code)) {
        record_.failures.push_back(failure);
        record_.found = RecoverFinding::InUse;
        lines_.InUse(failure);
      } else {
        Failed(failure);
      }
      return;
    }
    JournalPlaces places;
    if (const auto failure = LocateJournals(fileSystem_, container_.Handle(), path_, places)) {
      Failed(*failure);
      return;
    }
    places_ = places;
    record_.journalPlace = places.journalPath;
    record_.givenJournalPlace = places.givenJournalPath;
    record_.filePath = places.filePath;
    record_.names = places.names;
    const FoundJournals found = FindJournals(fileSystem_, places);
    if (!found.first && places.names == 1) {
      if (const SystemCallResult fits = fileSystem_.CheckNameFits(places.journalPath);
          fits.Failed()) {
        record_.nameCheck = fits.ErrorCode();
        Found(RecoverFinding::NameTooLong);
        return;
      }
    }
    // Both journals go when recover succeeds: the one beside the name given
    // is asked for first, before the file's own is acted on.
    if (found.second) {
      if (const SystemCallResult removable = fileSystem_.CheckRemovable(*found.second);
          removable.Failed()) {
        RecoveredJournal judged;
        judged.file = *found.second;
        judged.found = RecoverFinding::CannotRemove;
        judged.removal = removable.ErrorCode();
        Judged(judged);
        return;
      }
      // Nor is the file's own undone when the other is damaged: recover
      // would then stop half way.
      JournalFile second(fileSystem_);
      if (const auto failure = second.Read(*found.second, path_, container_)) {
        Failed(*failure);
        return;
      }
      if (second.State() == JournalState::Damaged || second.State() == JournalState::Untrusted) {
        RecoveredJournal judged;
        judged.file = *found.second;
        judged.found = second.State() == JournalState::Damaged ? RecoverFinding::Damaged
                                                               : RecoverFinding::Untrusted;
        judged.why = second.Why();
        record_.backup = ExistingBackup();
        Judged(judged);
        return;
      }
    }
    if (!RemoveCutOffBackup()) {
      return;
    }
    if (!Settle(found.first.value_or(places.journalPath)) || !found.second) {
      return;
    }
    // Beside the file's own name is this version's; the one beside the name
    // given is 1.0.0's, judged against what the first left.
    Settle(*found.second);
  }

  // Judges the journal at journalPath against the container as it is now,
  // and acts on it. False when recover stops there.
  bool Settle(const std::wstring& journalPath) {
    // Asked before the journal is opened, which on Windows holds it without
    // sharing.
    SystemCallResult removable = SystemCallResult::Success();
    FileKind kind = FileKind::Other;
    if (!fileSystem_.QueryKind(journalPath, kind).Failed()) {
      removable = fileSystem_.CheckRemovable(journalPath);
    }
    JournalFile journal(fileSystem_);
    if (const auto failure = journal.Read(journalPath, path_, container_)) {
      Failed(*failure);
      return false;
    }
    RecoveredJournal judged;
    judged.file = journalPath;
    switch (journal.State()) {
      case JournalState::Missing:
        if (record_.names == 1 && JournalOfARename()) {
          return false;
        }
        Found(record_.names > 1 ? RecoverFinding::SeveralNames : RecoverFinding::None);
        return record_.names == 1;
      case JournalState::CutOff:
        journal.Release();
        judged.found = RecoverFinding::CutOff;
        if (const auto failure = RemoveJournal(fileSystem_, journalPath)) {
          return Kept(judged, *failure);
        }
        return Judged(judged);
      case JournalState::Damaged:
      case JournalState::ForeignContainer:
      case JournalState::Untrusted:
        judged.found = journal.State() == JournalState::Damaged ? RecoverFinding::Damaged
                       : journal.State() == JournalState::Untrusted
                           ? RecoverFinding::Untrusted
                           : RecoverFinding::NotThisContainers;
        judged.why = journal.Why();
        record_.backup = ExistingBackup();
        Judged(judged);
        return false;
      case JournalState::Complete:
        break;
    }
    if (journal.Contents().FullyPatched()) {
      // The patch had written everything; only its journal was left. What
      // it wrote may still be only in memory: on the disk first.
      judged.found = RecoverFinding::Finished;
      if (const SystemCallResult synced = fileSystem_.FlushFile(container_.Handle());
          synced.Failed()) {
        return Kept(judged, {kFlushFileBuffersError, path_, synced.ErrorCode()});
      }
      if (NameNowElsewhere(judged)) {
        return false;
      }
      journal.Release();
      if (const auto failure = RemoveJournal(fileSystem_, journalPath)) {
        return Kept(judged, *failure);
      }
      return Judged(judged);
    }
    return PutBack(journal, judged, removable);
  }

  bool PutBack(JournalFile& journal, RecoveredJournal& judged, const SystemCallResult& removable) {
    // Putting back whose journal cannot go would say "run recover again" for
    // ever: nothing is written unless it can.
    if (removable.Failed()) {
      judged.found = RecoverFinding::CannotRemove;
      judged.removal = removable.ErrorCode();
      Judged(judged);
      return false;
    }
    // Only now are the container's blocks reserved: a recover that finds
    // nothing to do leaves a sparse file's holes and its modification time
    // alone. Reserved first, a full disk fails before any byte is put back.
    judged.found = RecoverFinding::Complete;
    if (const SystemCallResult allocated =
            fileSystem_.Allocate(container_.Handle(), 0, container_.Size());
        allocated.Failed()) {
      return Kept(judged, {kFileAllocateError, path_, allocated.ErrorCode()});
    }
    judged.found = RecoverFinding::PartlyPutBack;
    PutBackProgress done;
    const std::optional<SystemCallFailure> stopped = journal.PutBack(container_, done);
    judged.ranges = done.ranges;
    judged.bytes = done.bytes;
    if (stopped) {
      return Kept(judged, *stopped, true);
    }
    // The journal goes only once the original bytes are on the disk; until
    // then recover can be run again.
    if (const SystemCallResult synced = fileSystem_.FlushFile(container_.Handle());
        synced.Failed()) {
      return Kept(judged, {kFlushFileBuffersError, path_, synced.ErrorCode()}, true);
    }
    if (NameNowElsewhere(judged)) {
      return false;
    }
    judged.found = RecoverFinding::PutBack;
    journal.Release();
    if (const auto failure = RemoveJournal(fileSystem_, judged.file)) {
      record_.found = judged.found;
      record_.journals.push_back(judged);
      record_.failures.push_back(*failure);
      lines_.JournalKept(*failure);
      return false;
    }
    return Judged(judged);
  }

  // No journal beside the container, but perhaps one beside the name it had
  // while a patch ran: a journal in its folder of this version, of a
  // container of its size and bytes outside the ranges, whose patch it
  // holds bytes of. Such a one is told, and nothing done: its own name is
  // what tells recover it is this container's. True when one was found.
  bool JournalOfARename() {
    std::vector<std::wstring> prefixes{path_.substr(0, path_.size() - NameInFolder(path_).size())};
    if (!record_.filePath.empty() && FolderOfFile(record_.filePath) != FolderOfFile(path_)) {
      prefixes.push_back(record_.filePath.substr(
          0, record_.filePath.size() - NameInFolder(record_.filePath).size()));
    }
    const std::wstring suffix = JournalPath(L"");
    bool found = false;
    for (const std::wstring& prefix : prefixes) {
      for (const FolderEntry& entry : ListFolder(prefix.empty() ? L"." : prefix)) {
        const std::wstring journal = prefix + entry.name;
        if (entry.isFolder || entry.name.size() <= suffix.size() || !entry.name.ends_with(suffix) ||
            journal == record_.journalPlace || journal == record_.givenJournalPlace ||
            !MayBeJournalOf(fileSystem_, journal, container_.Size())) {
          continue;
        }
        JournalFile other(fileSystem_);
        if (other.Read(journal, path_, container_) || other.State() != JournalState::Complete ||
            other.Contents().original == other.Contents().chunks) {
          continue;  // not one whose patch reached this container
        }
        const std::wstring name = journal.substr(0, journal.size() - suffix.size());
        FileKind kind = FileKind::Other;
        const bool taken = !fileSystem_.QueryKind(name, kind).Failed();
        const std::wstring line =
            L"no journal beside " + path_ + L", but " + journal +
            L" fits it (its size and its bytes outside the journal's ranges) and " + path_ +
            L" holds bytes of the patch it recorded: " + path_ + L" was most likely " + name +
            L" while that patch ran, renamed before it was cut off. Nothing was done; " +
            (taken ? L"move " + name + L", which holds another file now, aside, then " : L"") +
            L"rename " + path_ + L" back to " + name + L" and run trackcli recover " + name;
        record_.failures.push_back(RefusedOperand{line});
        lines_.Refused(line);
        found = true;
      }
    }
    if (found) {
      record_.found = RecoverFinding::None;
    }
    return found;
  }

  // The journal goes only while the name still leads to the file put back:
  // another file renamed over it meanwhile (a copy of the torn container)
  // may still need it. True when it does not (told, the journal kept).
  bool NameNowElsewhere(RecoveredJournal& judged) {
    const auto moved = NameLeadsElsewhere(fileSystem_, container_.Handle(), places_, path_);
    if (!moved) {
      return false;
    }
    // For the name's file: nothing, or not all of it, was put back.
    judged.found = judged.found == RecoverFinding::Finished ? RecoverFinding::Complete
                                                            : RecoverFinding::PartlyPutBack;
    record_.found = judged.found;
    record_.journals.push_back(judged);
    const std::wstring line = NameLeadsElsewhereText(*moved, L"recover") + L". " + judged.file +
                              L" is kept, as the file there now may need it: run trackcli " +
                              L"recover " + path_ + L" again once " + path_ +
                              L" is the container you want, to judge it against that one";
    record_.failures.push_back(RefusedOperand{line});
    lines_.Refused(line);
    return true;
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
    record_.removedPartialBackup = partial;
    lines_.RemovedPartialBackup();
    return true;
  }

  std::optional<std::wstring> ExistingBackup() {
    const std::wstring backup = BackupPath(path_);
    FileKind kind = FileKind::Other;
    if (!fileSystem_.QueryKind(backup, kind).Failed() && kind == FileKind::Regular) {
      return backup;
    }
    return std::nullopt;
  }

  void Found(RecoverFinding found) {
    record_.found = found;
    lines_.Found();
  }

  bool Judged(const RecoveredJournal& judged) {
    record_.found = judged.found;
    record_.journals.push_back(judged);
    lines_.Judged(judged);
    return true;
  }

  // The journal judged, kept where a failure stopped recover.
  bool Kept(const RecoveredJournal& judged, const SystemCallFailure& failure, bool partly = false) {
    record_.found = judged.found;
    record_.journals.push_back(judged);
    Failed(failure, partly);
    return false;
  }

  void Failed(const SystemCallFailure& failure, bool partly = false) {
    record_.failures.push_back(failure);
    lines_.Failed(failure, partly);
  }

  FileSystem& fileSystem_;
  const std::wstring& path_;
  RecoverRecord record_;
  RecoverLines lines_;
  OpenedFile container_{fileSystem_};
  JournalPlaces places_;
};

}  // namespace

int RunRecoverCommand(FileSystem& fileSystem, Console& standard, const CommandLine& commandLine) {
  const std::wstring& container = commandLine.operands[0];
  StandardStreamGuard console(fileSystem, standard, ContainerFiles(fileSystem, container),
                              commandLine.json);
  Recover recover(fileSystem, console, container, commandLine.json);
  const RecoverRecord& record = recover.Run(console.Refusal());
  if (commandLine.json) {
    WriteJson(console, record);
  }
  return record.exitStatus;
}
