#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "ArgumentChecks.h"
#include "Backup.h"
#include "Commands.h"
#include "ExitStatus.h"
#include "Journal.h"
#include "JournaledOpen.h"
#include "JournaledWrite.h"
#include "PatchReport.h"
#include "RecordAndTell.h"
#include "SlotComparison.h"
#include "SlotFileMarkers.h"
#include "SlotFileNames.h"
#include "StandardStreamGuard.h"
#include "UsageError.h"
#include "common/ExceptionDisplay.h"
#include "common/FolderListing.h"
#include "common/FolderPath.h"
#include "common/GuardedCopy.h"
#include "common/LibraryException.h"
#include "common/MappedContainer.h"
#include "common/SystemError.h"
#include "trackpatch/ImportCommand.h"

namespace {

// A stream file that fits, mapped and waiting to be copied; only its view is
// kept, so a list of thousands of slots needs no descriptor per file.
struct ReadyStream {
  SlotResult result;
  std::unique_ptr<MappedContainer> file;
  bool told = false;  // its outcome is in the record
};

class Patch {
 public:
  Patch(FileSystem& fileSystem, PatchRecord& record, PatchLines& tell,
        const CommandLine& commandLine)
      : fileSystem_(fileSystem),
        record_(record),
        tell_(tell),
        commandLine_(commandLine),
        table_(record.table.Table()),
        container_(fileSystem, commandLine.dryRun ? AccessProfile::CheckBeforePatch
                                                  : AccessProfile::PatchInPlace) {}

  // Fills the record to where the patch ends.
  void Run() {
    record_.end = Steps();
    // A file checked and ready that the patch stopped before writing.
    for (ReadyStream& ready : ready_) {
      if (!ready.told) {
        ready.result.outcome = SlotOutcome::NotReached;
        Done(ready);
      }
    }
  }

 private:
  WriteEnd Steps() {
    if (!Prepare()) {
      return WriteEnd::StoppedUnchanged;
    }
    if (commandLine_.dryRun) {
      const bool room = JournalCanBeMade() && RoomForTheJournal();
      for (ReadyStream& ready : ready_) {
        Done(ready);
      }
      return room ? WriteEnd::Ran : WriteEnd::StoppedUnchanged;
    }
    if (ready_.empty()) {
      return WriteEnd::Ran;  // nothing to write back
    }
    std::vector<const std::byte*> replacements;
    for (const ReadyStream& ready : ready_) {
      replacements.push_back(ready.file->View());
    }
    return WriteJournaled(
        say_, write_, journalPath_, Ranges(), replacements,
        [&](std::size_t range) { return ready_[range].result.path; },
        [&] { return CopyAndFlush(); });
  }

  // Everything up to the first change of the container; false if the patch
  // is to stop there.
  bool Prepare() {
    if (const auto stop = OpenAndMapForJournaledWrite(fileSystem_, container_, Path(),
                                                      record_.table, journalPath_)) {
      say_.Stopped(*stop);
      return false;
    }
    const std::wstring& folder = commandLine_.operands[1];
    const std::wstring prefix = EnsureTrailingSeparator(folder);
    TellIgnoredNames(folder);
    if (commandLine_.backup && !Backup()) {
      return false;
    }
    for (std::uint32_t slot = 1; slot <= table_.Count(); ++slot) {
      auto file = std::make_unique<MappedContainer>(fileSystem_, AccessProfile::ReadStreamFile);
      SlotResult result = OpenSlotStream(*file, prefix, table_, slot);
      if (result.outcome == SlotOutcome::Fits) {
        ClassifyFitting(result, *file);
      }
      if (result.outcome == SlotOutcome::Fits && !record_.table.builtIn &&
          !KeepsTheTrackList(result, *file)) {
        return false;
      }
      if (result.outcome == SlotOutcome::Fits) {
        file->KeepOnlyView();
        ready_.push_back({std::move(result), std::move(file)});
      } else {
        say_.Done(std::move(result));
      }
    }
    return true;
  }

  void TellIgnoredNames(const std::wstring& folder) {
    std::vector<std::wstring> names;
    for (const FolderEntry& entry : ListFolder(folder)) {
      names.push_back(entry.name);
    }
    std::sort(names.begin(), names.end());
    for (const std::wstring& name : names) {
      if (const auto reason = WhyNotASlotFile(name, table_.Count(), FileNamesAreCaseSensitive())) {
        record_.ignored.push_back({name, *reason});
        tell_(record_.ignored.back());
      }
    }
  }

  // A slot that already holds its file is left out: writing it again would
  // only cost a journal, a flush and the container's modification time. A
  // container page that cannot be read (a hole of a sparse file on a full
  // disk) tells nothing: the slot is written, and the allocation reports why
  // it cannot be.
  void ClassifyFitting(SlotResult& result, const MappedContainer& file) {
    const ViewComparison compared =
        CompareViews(file.View(), container_.View() + table_.Start(result.slot), file.Size(),
                     CompareDepth::FirstDifference);
    if (compared.Faulted() && compared.faultedView == 0) {
      result.outcome = SlotOutcome::Unreadable;
      result.failure = {kFileReadError, result.path, compared.fault.ErrorCode()};
    } else if (!compared.Faulted() && !compared.firstDifference) {
      result.outcome = SlotOutcome::Unchanged;
    }
  }

  // The undo a track list gives needs the container to keep that list: a
  // file without the marker at its start, or with another after it, would
  // make split cut it elsewhere, and every later restore or patch with the
  // list refuse it. False when the patch is to stop; a file that cannot be
  // read is told as such and left out.
  bool KeepsTheTrackList(SlotResult& result, const MappedContainer& file) {
    const std::uint64_t start = table_.Start(result.slot);
    const SlotFileMarkers markers =
        CheckSlotFileMarkers(file.View(), file.Size(), container_.View() + start + file.Size(),
                             table_.Size(result.slot) - file.Size());
    if (markers.fault.Failed()) {
      result.outcome = SlotOutcome::Unreadable;
      result.failure = {kFileReadError, result.path, markers.fault.ErrorCode()};
      return true;
    }
    if (markers.finding == SlotFileMarkers::Finding::Fine) {
      return true;
    }
    const bool missing = markers.finding == SlotFileMarkers::Finding::NoMarkerAtStart;
    say_.Refuse(SlotFileMarkerRefused{result.slot, result.path, missing, markers.offset,
                                      start + markers.offset});
    return false;
  }

  std::vector<JournalRange> Ranges() const {
    std::vector<JournalRange> ranges;
    for (const ReadyStream& ready : ready_) {
      ranges.push_back({table_.Start(ready.result.slot), ready.file->Size()});
    }
    return ranges;
  }

  // The real patch makes its journal only when it has something to write.
  bool JournalCanBeMade() {
    if (ready_.empty()) {
      return true;
    }
    if (const auto failure = CheckJournalCanBeMade(fileSystem_, journalPath_)) {
      say_.Journal({journalPath_, JournalRecord::Status::CannotBeMade, failure, {}});
      return false;
    }
    return true;
  }

  // What the journal, and the backup, would take beside the container.
  bool RoomForTheJournal() {
    const std::uint64_t journal = ready_.empty() ? 0 : JournalFileSize(Ranges());
    const std::uint64_t backup = commandLine_.backup ? container_.Size() : 0;
    const std::wstring folder = FolderOfFile(journalPath_);
    std::uint64_t free = 0;
    if (journal + backup == 0 || fileSystem_.QueryFreeSpace(folder, free).Failed() ||
        free >= journal + backup) {
      return true;
    }
    say_.Refuse(RoomLacking{folder, journal, backup, free});
    return false;
  }

  bool Backup() {
    const std::wstring path = BackupPath(Path());
    const BackupResult result = commandLine_.dryRun
                                    ? CheckBackupWouldBeWritten(fileSystem_, path)
                                    : WriteBackup(fileSystem_, path, container_.View(),
                                                  static_cast<std::uint32_t>(container_.Size()));
    record_.backup = BackupRecord{path, result, container_.Size()};
    tell_(*record_.backup);
    return result.status == BackupResult::Status::Written ||
           result.status == BackupResult::Status::WouldBeWritten;
  }

  // Copies every ready stream into its slot, then makes the container's
  // changes durable. False at the first failure: the journal then stays for
  // recover.
  bool CopyAndFlush() {
    for (ReadyStream& ready : ready_) {
      // A file shrunk under the mapping must not kill the process half way,
      // and one changed since the journal read it must not be written.
      const JournaledCopy copied = write_.Copy(static_cast<std::size_t>(&ready - ready_.data()));
      ready.file->Release();
      if (copied.end == JournaledCopy::End::Faulted) {
        ready.result.outcome = SlotOutcome::WriteFailed;
        ready.result.failure = {kFileWriteError, Path(), copied.fault.ErrorCode()};
        Done(ready);
        return false;
      }
      if (copied.end == JournaledCopy::End::Changed) {
        ready.result.outcome = SlotOutcome::ChangedAfterCheck;
        Done(ready);
        return false;
      }
      ready.result.outcome = SlotOutcome::Replaced;
      Done(ready);
    }
    if (const auto failed = write_.Flush()) {
      say_.Fail(*failed);
      return false;
    }
    record_.flushed = true;
    return true;
  }

  const std::wstring& Path() const { return commandLine_.operands[0]; }

  void Done(ReadyStream& ready) {
    ready.told = true;
    say_.Done(ready.result);
  }

  FileSystem& fileSystem_;
  PatchRecord& record_;
  PatchLines& tell_;
  RecordAndTell<PatchRecord, PatchLines> say_{record_, tell_};
  const CommandLine& commandLine_;
  const SlotTable table_;
  std::wstring journalPath_ = JournalPath(Path());
  MappedContainer container_;
  std::vector<ReadyStream> ready_;
  JournaledWrite write_{fileSystem_, container_, Path()};
};

}  // namespace

int RunPatchCommand(FileSystem& fileSystem, Console& standard, const CommandLine& commandLine) {
  PatchRecord record;
  record.container = commandLine.operands[0];
  record.folder = commandLine.operands[1];
  record.dryRun = commandLine.dryRun;
  // A dry run too: its lines would go into the file all the same.
  StandardStreamGuard console(fileSystem, standard, ContainerFiles(fileSystem, record.container),
                              commandLine.json);
  record.table = ChooseSlotTable(fileSystem, commandLine.slotList);
  if (record.table.error && record.table.error->kind == SlotListErrorKind::Usage &&
      !console.Refusal()) {
    return ReportUsageError(console, L"patch", record.table.error->message, commandLine.json);
  }
  ListSlotsNotReached(record);
  PatchLines tell(console, record, commandLine.json);
  for (const auto& refused :
       {console.Refusal(), CheckContainerOperand(fileSystem, record.container),
        CheckFolderOperand(fileSystem, record.folder)}) {
    if (refused) {
      record.failures.push_back(RefusedOperand{*refused});
      tell(record.failures.back());
      return FinishPatch(console, record, commandLine.json);
    }
  }
  try {
    Patch(fileSystem, record, tell, commandLine).Run();
  } catch (const LibraryException& exception) {
    record.failures.push_back(ExceptionText{ExceptionDisplayText(exception.Message())});
    tell(record.failures.back());
    record.end = WriteEnd::StoppedUnchanged;
  }
  return FinishPatch(console, record, commandLine.json);
}
