/*
 * Words a restore for the user: a line for a slot's outcome, one for a refusal and one closing
 * line that depends on how the write ended. The text comes from the record and the entry or
 * refusal passed in, so outcome, byte counts and end must be set before the matching method runs.
 * The closing line counts slots by outcome through CountOf, which keeps it in agreement with the
 * totals in the JSON document.
 */
#include "RestoreReport.h"

#include "ExitStatus.h"
#include "FailureText.h"
#include "TextFormat.h"

void RestoreReport::SlotLine(const SlotEntry& entry) {
  const std::wstring slot = L"slot " + std::to_wstring(entry.slot) + L": ";
  // This counts the bytes that differed, not those written: a 4096-byte slot with 10 differing
  // bytes tells 10, although its plan entry spans the whole slot.
  const std::wstring differing = GroupedNumber(entry.differingBytes) + L" bytes";
  const std::wstring& backup = record_.backup;
  switch (entry.outcome) {
    case SlotState::Unchanged:
      // The dry run answers which slots are modded: only those get a line.
      if (!record_.dryRun) {
        Out(slot + L"already as in " + backup);
      }
      break;
    case SlotState::WouldBeWritten:
      Out(slot + L"differs from " + backup + L" (" + differing + L")");
      break;
    case SlotState::Written:
      Out(slot + L"restored from " + backup + L" (" + differing + L" differed)");
      break;
    case SlotState::WriteFailed:
      // An entry with this outcome must carry its failure, as it is dereferenced untested.
      Error(slot + FailureLine(*entry.failure) + L"; not restored");
      break;
    case SlotState::Changed:
      Error(slot + backup + L" changed after it was checked; the restore stopped there");
      break;
    default:
      break;
  }
}

void RestoreReport::RefusalLine(const WriteRefusal& refusal) {
  const std::wstring& container = record_.container;
  const std::wstring& backup = record_.backup;
  // Each kind of refusal has its own branch, and one that matches none prints nothing, so a new
  // alternative needs a branch here.
  if (const auto* size = std::get_if<ContainerSizeRefused>(&refusal)) {
    Error(container + L": " + GroupedNumber(size->actual) + L" bytes, but " + record_.table.name +
          (record_.table.builtIn ? L" is for a container of " : L" ends at ") +
          GroupedNumber(size->expected) + L" bytes");
  } else if (const auto* list = std::get_if<SlotListRefusal>(&refusal)) {
    Error(list->message);
  } else if (const auto* sizes = std::get_if<BackupSizeDiffers>(&refusal)) {
    Error(backup + L" is " + GroupedNumber(sizes->backupSize) + L" bytes, " + container + L" " +
          GroupedNumber(sizes->containerSize) + L": it is not this container's backup");
  } else if (const auto* outside = std::get_if<BackupDiffersOutside>(&refusal)) {
    // OpenBackup compares from offset 0 up to the start of slot 1, so the offset is a position in
    // the file itself and must lie before the first slot.
    Error(backup + L" differs from " + container + L" at offset " + GroupedNumber(outside->offset) +
          L", before the first slot: it is not this container's backup");
  }
}

int RestoreReport::ExitStatus() const { return RestoreExitStatus(record_); }

void RestoreReport::Summary() {
  const std::wstring& container = record_.container;
  const std::uint64_t restored = CountOf(record_, SlotState::Written);
  // "It" means the backup, so a sentence using this piece has to name the backup first, as both
  // lines under Ran do.
  const std::wstring asInIt =
      std::to_wstring(CountOf(record_, SlotState::Unchanged)) + L" already as in it";
  switch (record_.end) {
    case WriteEnd::StoppedUnchanged:
      Error((record_.dryRun ? L"dry run failed: " : L"restore failed: ") + container +
            L" is unchanged");
      break;
    case WriteEnd::LeftForRecover:
      Error(L"restore failed: " + container + L" may be partly changed; its journal holds " +
            L"the bytes it had: run trackcli recover " + container);
      break;
    case WriteEnd::JournalLeftOver:
      // The summary begins with the restore being done, yet it goes to standard error and the exit
      // status is a failure, since RestoreExitStatus accepts only Ran.
      Error(JournalLeftOverSummary(record_, L"restore done"));
      break;
    case WriteEnd::NameLeadsElsewhere:
      // The advice is conditional because the name no longer leads to the file that was restored;
      // running recover at once would judge the journal against another file.
      Error(L"restore failed: " + container + L" is not the file restored; its journal is " +
            L"kept: once " + container + L" is the container you want, run trackcli recover " +
            container + L", which judges the journal against it");
      break;
    case WriteEnd::Ran:
      if (record_.dryRun) {
        // With five slots asked for and two differing, this tells 2 that differ and 3 already as
        // in the backup.
        Out(L"dry run: " +
            Counted(CountOf(record_, SlotState::WouldBeWritten), L"slot differs", L"slots differ") +
            L" from " + record_.backup + L", " + asInIt + L"; nothing written");
      } else {
        // When no slot was restored, the ending says outright that nothing was written, so a count
        // of zero is not taken for a failure.
        Out(Counted(restored, L"slot", L"slots") + L" restored in " + container + L" from " +
            record_.backup + L", " + asInIt + (restored == 0 ? L"; nothing written" : L""));
      }
      break;
  }
}

// The return converts the record through its to_json, so exitStatus must already be stored in it.
Json RestoreReport::Document() const { return record_; }
