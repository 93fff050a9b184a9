#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ArgumentChecks.h"
#include "Backup.h"
#include "Commands.h"
#include "ExitStatus.h"
#include "Journal.h"
#include "JournaledOpen.h"
#include "JournaledWrite.h"
#include "RecordAndTell.h"
#include "RestoreReport.h"
#include "SlotComparison.h"
#include "SlotList.h"
#include "StandardStreamGuard.h"
#include "UsageError.h"
#include "common/ExceptionDisplay.h"
#include "common/LibraryException.h"
#include "common/MappedContainer.h"
#include "common/SystemError.h"

namespace {

class Restore {
 public:
  Restore(FileSystem& fileSystem, RestoreRecord& record, RestoreLines& tell, bool dryRun)
      : fileSystem_(fileSystem),
        record_(record),
        tell_(tell),
        dryRun_(dryRun),
        table_(record.table.Table()),
        container_(fileSystem,
                   dryRun ? AccessProfile::CheckBeforePatch : AccessProfile::PatchInPlace),
        backup_(fileSystem, AccessProfile::ReadStreamFile) {}

  // Fills the record to where the restore ends.
  void Run() {
    record_.end = Steps();
    // A slot found differing that the restore stopped before writing keeps
    // what the comparison found.
    for (SlotRestore& waiting : differing_) {
      if (waiting.outcome == RestoreOutcome::Unchanged) {
        waiting.outcome = RestoreOutcome::NotReached;
        say_.Done(waiting);
      }
    }
  }

 private:
  WriteEnd Steps() {
    if (!Prepare() || !CompareSlots()) {
      return WriteEnd::StoppedUnchanged;
    }
    if (dryRun_ && wouldWrite_) {
      if (const auto failure = CheckJournalCanBeMade(fileSystem_, journalPath_)) {
        say_.Journal({journalPath_, JournalRecord::Status::CannotBeMade, failure, {}});
        return WriteEnd::StoppedUnchanged;
      }
    }
    if (dryRun_ || differing_.empty()) {
      // Nothing to write: no journal, no flush, the modification time kept.
      return WriteEnd::Ran;
    }
    std::vector<JournalRange> ranges;
    std::vector<const std::byte*> replacements;
    for (const SlotRestore& done : differing_) {
      ranges.push_back({table_.Start(done.slot), done.slotSize});
      replacements.push_back(backup_.View() + table_.Start(done.slot));
    }
    return WriteJournaled(
        say_, write_, journalPath_, ranges, replacements,
        [&](std::size_t) { return record_.backup; }, [&] { return CopyAndFlush(); });
  }

  const std::wstring& Path() const { return record_.container; }

  bool Prepare() {
    if (const auto stop = OpenAndMapForJournaledWrite(fileSystem_, container_, Path(),
                                                      record_.table, journalPath_)) {
      say_.Stopped(*stop);
      return false;
    }
    return OpenBackup();
  }

  // The backup must be this container's: what lies outside the slots is
  // never patched, so it must be equal byte for byte.
  bool OpenBackup() {
    std::uint64_t size = 0;
    const MapAttempt attempt = backup_.OpenAndMap(record_.backup, [&](std::uint64_t found) {
      size = found;
      return found == container_.Size();
    });
    const auto refused = [&] { say_.Refuse(BackupSizeDiffers{container_.Size(), size}); };
    if (!MappedOrTold(attempt, refused,
                      [&](const SystemCallFailure& failed) { say_.Fail(failed); })) {
      return false;
    }
    const ViewComparison outside = CompareViews(container_.View(), backup_.View(), table_.Start(1),
                                                CompareDepth::FirstDifference);
    if (outside.Faulted()) {
      ReadFailed(outside);
      return false;
    }
    if (outside.firstDifference) {
      say_.Refuse(BackupDiffersOutside{*outside.firstDifference});
      return false;
    }
    return true;
  }

  void ReadFailed(const ViewComparison& compared) {
    say_.Fail(SystemCallFailure{kFileReadError, compared.faultedView == 0 ? Path() : record_.backup,
                                compared.fault.ErrorCode()});
  }

  // Every slot asked for, against the backup; those that differ wait to be
  // written.
  bool CompareSlots() {
    for (const std::uint32_t slot : record_.asked) {
      const std::size_t start = table_.Start(slot);
      const ViewComparison compared =
          CompareViews(container_.View() + start, backup_.View() + start, table_.Size(slot),
                       CompareDepth::EveryByte);
      if (compared.Faulted()) {
        ReadFailed(compared);
        return false;
      }
      SlotRestore done;
      done.slot = slot;
      done.slotSize = table_.Size(slot);
      done.differingBytes = compared.differingBytes;
      if (compared.differingBytes == 0) {
        say_.Done(done);
      } else if (dryRun_) {
        wouldWrite_ = true;
        done.outcome = RestoreOutcome::Differs;
        say_.Done(done);
      } else {
        differing_.push_back(done);
      }
    }
    return true;
  }

  bool CopyAndFlush() {
    for (std::size_t i = 0; i < differing_.size(); ++i) {
      SlotRestore& done = differing_[i];
      const JournaledCopy copied = write_.Copy(i);
      if (copied.end == JournaledCopy::End::Faulted) {
        done.outcome = RestoreOutcome::WriteFailed;
        done.failure = SystemCallFailure{kFileWriteError, Path(), copied.fault.ErrorCode()};
        say_.Done(done);
        return false;
      }
      if (copied.end == JournaledCopy::End::Changed) {
        done.outcome = RestoreOutcome::ChangedAfterCheck;
        say_.Done(done);
        return false;
      }
      done.outcome = RestoreOutcome::Restored;
      say_.Done(done);
    }
    if (const auto failed = write_.Flush()) {
      say_.Fail(*failed);
      return false;
    }
    record_.flushed = true;
    return true;
  }

  FileSystem& fileSystem_;
  RestoreRecord& record_;
  RestoreLines& tell_;
  RecordAndTell<RestoreRecord, RestoreLines> say_{record_, tell_};
  bool dryRun_;
  const SlotTable table_;
  std::wstring journalPath_ = JournalPath(Path());
  MappedContainer container_;
  MappedContainer backup_;
  std::vector<SlotRestore> differing_;
  bool wouldWrite_ = false;  // a dry run found a slot to write
  JournaledWrite write_{fileSystem_, container_, Path()};
};

// The slots asked for, in slot order, each once; all of them when none is
// named.
std::vector<std::uint32_t> AskedSlots(const CommandLine& commandLine, const SlotTable& table) {
  std::vector<std::uint32_t> slots = commandLine.slots;
  if (slots.empty()) {
    for (std::uint32_t slot = 1; slot <= table.Count(); ++slot) {
      slots.push_back(slot);
    }
  }
  std::sort(slots.begin(), slots.end());
  slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
  return slots;
}

}  // namespace

int RunRestoreCommand(FileSystem& fileSystem, Console& standard, const CommandLine& commandLine) {
  RestoreRecord record;
  record.container = commandLine.operands[0];
  record.backup = commandLine.from ? *commandLine.from : BackupPath(record.container);
  record.dryRun = commandLine.dryRun;
  std::vector<OwnFile> ownFiles = ContainerFiles(fileSystem, record.container);
  ownFiles.push_back({record.backup, L"the backup restore reads"});
  StandardStreamGuard console(fileSystem, standard, ownFiles, commandLine.json);
  record.table = ChooseSlotTable(fileSystem, commandLine.slotList);
  const ChosenSlotTable& chosen = record.table;
  if (chosen.error && chosen.error->kind == SlotListErrorKind::Usage && !console.Refusal()) {
    return ReportUsageError(console, L"restore", chosen.error->message, commandLine.json);
  }
  if (chosen.Usable() && !console.Refusal()) {
    const std::uint32_t count = chosen.Table().Count();
    for (const std::uint32_t slot : commandLine.slots) {
      if (slot < 1 || slot > count) {
        return ReportUsageError(console, L"restore",
                                std::to_wstring(slot) + L" is no slot of " + chosen.name +
                                    L" (1 to " + std::to_wstring(count) + L")",
                                commandLine.json);
      }
    }
    record.asked = AskedSlots(commandLine, chosen.Table());
    ListSlotsNotReached(record);
  }
  RestoreLines tell(console, record, commandLine.json);
  for (const auto& refused :
       {console.Refusal(), CheckContainerOperand(fileSystem, record.container),
        CheckContainerOperand(fileSystem, record.backup)}) {
    if (refused) {
      record.failures.push_back(RefusedOperand{*refused});
      tell(record.failures.back());
      return FinishRestore(console, record, commandLine.json);
    }
  }
  try {
    Restore(fileSystem, record, tell, commandLine.dryRun).Run();
  } catch (const LibraryException& exception) {
    record.failures.push_back(ExceptionText{ExceptionDisplayText(exception.Message())});
    tell(record.failures.back());
    record.end = WriteEnd::StoppedUnchanged;
  }
  return FinishRestore(console, record, commandLine.json);
}
