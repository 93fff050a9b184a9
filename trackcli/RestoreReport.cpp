#include "RestoreReport.h"

#include <algorithm>

#include "ExitStatus.h"
#include "FailureText.h"
#include "TextFormat.h"

namespace {

std::uint64_t CountOf(const RestoreRecord& record, RestoreOutcome outcome) {
  return static_cast<std::uint64_t>(
      std::count_if(record.slots.begin(), record.slots.end(),
                    [&](const SlotRestore& done) { return done.outcome == outcome; }));
}

}  // namespace

void RestoreLines::operator()(const SlotRestore& done) {
  const std::wstring slot = L"slot " + std::to_wstring(done.slot) + L": ";
  const std::wstring differing = GroupedNumber(done.differingBytes) + L" bytes";
  const std::wstring& backup = record_.backup;
  switch (done.outcome) {
    case RestoreOutcome::Unchanged:
      // The dry run answers which slots are modded: only those get a line.
      if (!record_.dryRun) {
        Out(slot + L"already as in " + backup);
      }
      break;
    case RestoreOutcome::Differs:
      Out(slot + L"differs from " + backup + L" (" + differing + L")");
      break;
    case RestoreOutcome::Restored:
      Out(slot + L"restored from " + backup + L" (" + differing + L" differed)");
      break;
    case RestoreOutcome::WriteFailed:
      Error(slot + FailureLine(*done.failure) + L"; not restored");
      break;
    case RestoreOutcome::ChangedAfterCheck:
      Error(slot + backup + L" changed after it was checked; the restore stopped there");
      break;
    case RestoreOutcome::NotReached:
      break;
  }
}

void RestoreLines::operator()(const RestoreRefusal& refusal) {
  const std::wstring& container = record_.container;
  const std::wstring& backup = record_.backup;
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
    Error(backup + L" differs from " + container + L" at offset " + GroupedNumber(outside->offset) +
          L", before the first slot: it is not this container's backup");
  }
}

int FinishRestore(Console& console, RestoreRecord& record, bool json) {
  RestoreLines lines(console, record, json);
  const std::wstring& container = record.container;
  const std::uint64_t restored = CountOf(record, RestoreOutcome::Restored);
  const std::wstring asInIt =
      std::to_wstring(CountOf(record, RestoreOutcome::Unchanged)) + L" already as in it";
  // Decided from the record before anything is told.
  record.exitStatus = record.end == WriteEnd::Ran ? kExitSuccess : kExitFailure;
  switch (record.end) {
    case WriteEnd::StoppedUnchanged:
      lines.Error((record.dryRun ? L"dry run failed: " : L"restore failed: ") + container +
                  L" is unchanged");
      break;
    case WriteEnd::LeftForRecover:
      lines.Error(L"restore failed: " + container + L" may be partly changed; its journal holds " +
                  L"the bytes it had: run trackcli recover " + container);
      break;
    case WriteEnd::JournalLeftOver:
      lines.Error(L"restore done, but its journal could not be removed: remove it by hand, as " +
                  std::wstring(L"trackcli recover would undo the restore"));
      break;
    case WriteEnd::Ran:
      if (record.dryRun) {
        lines.Out(
            L"dry run: " +
            Counted(CountOf(record, RestoreOutcome::Differs), L"slot differs", L"slots differ") +
            L" from " + record.backup + L", " + asInIt + L"; nothing written");
      } else {
        lines.Out(Counted(restored, L"slot", L"slots") + L" restored in " + container + L" from " +
                  record.backup + L", " + asInIt + (restored == 0 ? L"; nothing written" : L""));
      }
      break;
  }
  if (json) {
    WriteJson(console, record);
  }
  return record.exitStatus;
}
