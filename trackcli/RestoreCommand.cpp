#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ArgumentChecks.h"
#include "Backup.h"
#include "ChosenSlotTable.h"
#include "Commands.h"
#include "FailureText.h"
#include "Journal.h"
#include "JournaledWrite.h"
#include "JsonDocument.h"
#include "SlotComparison.h"
#include "TextFormat.h"
#include "TrackCli.h"
#include "common/ExceptionDisplay.h"
#include "common/LibraryException.h"
#include "common/MappedContainer.h"
#include "common/SystemError.h"

namespace {

enum class RestoreOutcome { Unchanged, Differs, Restored, WriteFailed, ChangedAfterCheck };

const char* OutcomeName(RestoreOutcome outcome) {
  switch (outcome) {
    case RestoreOutcome::Unchanged:
      return "unchanged";
    case RestoreOutcome::Differs:
      return "would-be-restored";
    case RestoreOutcome::Restored:
      return "restored";
    case RestoreOutcome::WriteFailed:
      return "write-failed";
    case RestoreOutcome::ChangedAfterCheck:
      return "changed";
  }
  return "";
}

struct SlotRestore {
  std::uint32_t slot = 0;
  std::uint32_t slotSize = 0;
  std::uint64_t differingBytes = 0;
  RestoreOutcome outcome = RestoreOutcome::Unchanged;
  std::optional<SystemCallFailure> failure;
};

// restore's account, as patch's: a line per slot as it is done, failures on
// standard error, a summary; or with --json one document at the end.
class RestoreReport {
 public:
  RestoreReport(Console& console, const CommandLine& line, const std::wstring& backup,
                const ChosenSlotTable& chosen)
      : console_(console),
        json_(line.json),
        dryRun_(line.dryRun),
        container_(line.operands[0]),
        backup_(backup),
        tableName_(chosen.name),
        builtInTable_(chosen.builtIn) {}

  void SystemCallFailed(const SystemCallFailure& failure) {
    failures_.push_back(FailureJson(failure));
    Failure(FailureLine(failure));
  }

  void OperandRefused(const std::wstring& text) {
    failures_.push_back({{"operation", "check"}, {"message", JsonText(text)}});
    Failure(text);
  }

  void ContainerInUse(const SystemCallFailure& failure) {
    failures_.push_back(FailureJson(failure));
    Failure(failure.path + L" is in use by another program (" + FailureLine(failure) +
            L"); nothing was done: restore again once it has finished");
  }

  void JournalFound(const std::wstring& journalPath) {
    journal_ = {{"file", JsonText(journalPath)}, {"status", "found"}};
    Failure(journalPath + L": an earlier patch of " + container_ +
            L" was cut off; run trackcli recover " + container_ + L" first");
  }

  void JournalFailed(const SystemCallFailure& failure) {
    journal_ = {
        {"file", JsonText(failure.path)}, {"status", "failed"}, {"failure", FailureJson(failure)}};
    Failure(FailureLine(failure));
  }

  void SlotListRefused(const std::wstring& message) {
    refusal_ = {{"reason", "slot-list"}, {"message", JsonText(message)}};
    Failure(message);
  }

  void ContainerSizeRefused(std::uint64_t expected, std::uint64_t actual) {
    refusal_ = {{"reason", "size"}, {"expected", expected}, {"actual", actual}};
    Failure(container_ + L": " + GroupedNumber(actual) + L" bytes, but " + tableName_ +
            (builtInTable_ ? L" is for a container of " : L" ends at ") + GroupedNumber(expected) +
            L" bytes");
  }

  void BackupSizeDiffers(std::uint64_t container, std::uint64_t backup) {
    refusal_ = {{"reason", "backup-size"}, {"container_size", container}, {"backup_size", backup}};
    Failure(backup_ + L" is " + GroupedNumber(backup) + L" bytes, " + container_ + L" " +
            GroupedNumber(container) + L": it is not this container's backup");
  }

  void BackupDiffersOutsideTheSlots(std::uint64_t offset) {
    refusal_ = {{"reason", "backup-differs"}, {"offset", offset}};
    Failure(backup_ + L" differs from " + container_ + L" at offset " + GroupedNumber(offset) +
            L", before the first slot: it is not this container's backup");
  }

  void Exception(const LibraryException& exception) {
    const std::wstring text = ExceptionDisplayText(exception.Message());
    failures_.push_back({{"operation", JsonText(text)}});
    Failure(text);
  }

  void SlotDone(const SlotRestore& done) {
    Json entry = {{"number", done.slot},
                  {"outcome", OutcomeName(done.outcome)},
                  {"slot_size", done.slotSize},
                  {"differing_bytes", done.differingBytes}};
    if (done.failure) {
      entry["failure"] = FailureJson(*done.failure);
    }
    slots_.push_back(std::move(entry));
    const std::wstring slot = L"slot " + std::to_wstring(done.slot) + L": ";
    const std::wstring differing = GroupedNumber(done.differingBytes) + L" bytes";
    switch (done.outcome) {
      case RestoreOutcome::Unchanged:
        ++unchanged_;
        // The dry run answers which slots are modded: only those get a line.
        if (!dryRun_) {
          Line(slot + L"already as in " + backup_);
        }
        break;
      case RestoreOutcome::Differs:
        ++differing_;
        Line(slot + L"differs from " + backup_ + L" (" + differing + L")");
        break;
      case RestoreOutcome::Restored:
        ++restored_;
        Line(slot + L"restored from " + backup_ + L" (" + differing + L" differed)");
        break;
      case RestoreOutcome::WriteFailed:
        Failure(slot + FailureLine(*done.failure) + L"; not restored");
        break;
      case RestoreOutcome::ChangedAfterCheck:
        Failure(slot + backup_ + L" changed after it was checked; the restore stopped there");
        break;
    }
  }

  enum class End { Ran, StoppedUnchanged, LeftForRecover, JournalLeftOver };

  int Finish(End end, bool flushed) {
    int status = kExitFailure;
    const std::wstring asInIt = std::to_wstring(unchanged_) + L" already as in it";
    if (end == End::StoppedUnchanged) {
      Failure((dryRun_ ? L"dry run failed: " : L"restore failed: ") + container_ +
              L" is unchanged");
    } else if (end == End::LeftForRecover) {
      Failure(L"restore failed: " + container_ + L" may be partly changed; its journal holds " +
              L"the bytes it had: run trackcli recover " + container_);
    } else if (end == End::JournalLeftOver) {
      Failure(L"restore done, but its journal could not be removed: remove it by hand, as " +
              std::wstring(L"trackcli recover would undo the restore"));
    } else if (dryRun_) {
      status = kExitSuccess;
      Line(L"dry run: " + Counted(differing_, L"slot differs", L"slots differ") + L" from " +
           backup_ + L", " + asInIt + L"; nothing written");
    } else {
      status = kExitSuccess;
      Line(Counted(restored_, L"slot", L"slots") + L" restored in " + container_ + L" from " +
           backup_ + L", " + asInIt + (restored_ == 0 ? L"; nothing written" : L""));
    }
    if (json_) {
      std::sort(slots_.begin(), slots_.end(),
                [](const Json& a, const Json& b) { return a["number"] < b["number"]; });
      WriteJson(console_,
                {{"command", "restore"},
                 {"container", JsonText(container_)},
                 {"backup", JsonText(backup_)},
                 {"dry_run", dryRun_},
                 {"slot_table", builtInTable_ ? Json("built-in") : JsonText(tableName_)},
                 {"journal", journal_},
                 {"refusal", refusal_},
                 {"slots", slots_},
                 {"failures", failures_},
                 {"totals",
                  {{"restored", restored_}, {"differing", differing_}, {"unchanged", unchanged_}}},
                 {"flushed", flushed},
                 {"exit_status", status}});
    }
    return status;
  }

 private:
  void Line(const std::wstring& text) {
    if (!json_) {
      console_.Out(text + L"\n");
    }
  }
  void Failure(const std::wstring& text) { console_.Error(text + L"\n"); }

  Console& console_;
  bool json_;
  bool dryRun_;
  std::wstring container_;
  std::wstring backup_;
  std::wstring tableName_;
  bool builtInTable_;
  std::uint64_t unchanged_ = 0;
  std::uint64_t differing_ = 0;
  std::uint64_t restored_ = 0;
  Json slots_ = Json::array();
  Json failures_ = Json::array();
  Json refusal_ = nullptr;
  Json journal_ = nullptr;
};

class Restore {
 public:
  using End = RestoreReport::End;

  Restore(FileSystem& fileSystem, RestoreReport& report, const CommandLine& line,
          const ChosenSlotTable& chosen, const std::wstring& backupPath)
      : fileSystem_(fileSystem),
        report_(report),
        line_(line),
        chosen_(chosen),
        table_(chosen.table),
        backupPath_(backupPath),
        container_(fileSystem,
                   line.dryRun ? AccessProfile::CheckBeforePatch : AccessProfile::PatchInPlace),
        backup_(fileSystem, AccessProfile::ReadStreamFile) {}

  int Run() {
    if (!Prepare() || !CompareSlots()) {
      return report_.Finish(End::StoppedUnchanged, false);
    }
    if (line_.dryRun) {
      return report_.Finish(End::Ran, false);
    }
    if (differing_.empty()) {
      // Nothing to write: no journal, no flush, the modification time kept.
      return report_.Finish(End::Ran, true);
    }
    if (!WriteJournal()) {
      return report_.Finish(End::StoppedUnchanged, false);
    }
    if (!CopyAndFlush()) {
      return report_.Finish(End::LeftForRecover, false);
    }
    if (const auto failed = write_.RemoveJournal()) {
      report_.JournalFailed(*failed);
      return report_.Finish(End::JournalLeftOver, true);
    }
    return report_.Finish(End::Ran, true);
  }

 private:
  const std::wstring& Path() const { return line_.operands[0]; }

  bool Prepare() {
    const JournaledOpen opened = OpenForJournaledWrite(fileSystem_, container_, Path());
    journalPath_ = opened.journalPath;
    switch (opened.step) {
      case JournaledOpen::Step::InUse:
        report_.ContainerInUse(opened.failure);
        return false;
      case JournaledOpen::Step::OpenFailed:
        report_.SystemCallFailed(opened.failure);
        return false;
      case JournaledOpen::Step::JournalFound:
        report_.JournalFound(journalPath_);
        return false;
      case JournaledOpen::Step::Opened:
        break;
    }
    if (chosen_.failure) {
      report_.SystemCallFailed(*chosen_.failure);
      return false;
    }
    if (chosen_.error) {
      report_.SlotListRefused(chosen_.error->message);
      return false;
    }
    if (container_.Size() != table_.ContainerSize()) {
      report_.ContainerSizeRefused(table_.ContainerSize(), container_.Size());
      return false;
    }
    if (const SystemCallResult mapped = container_.CreateMapping(); mapped.Failed()) {
      report_.SystemCallFailed({kCreateFileMappingError, Path(), mapped.ErrorCode()});
      return false;
    }
    if (const SystemCallResult viewed = container_.MapView(); viewed.Failed()) {
      report_.SystemCallFailed({kMapViewOfFileError, Path(), viewed.ErrorCode()});
      return false;
    }
    if (!chosen_.builtIn) {
      const auto refused = CheckSlotListAgainstContainer(chosen_.offsets, container_.View(),
                                                         container_.Size(), chosen_.name);
      if (refused) {
        report_.SlotListRefused(refused->message);
        return false;
      }
    }
    return OpenBackup();
  }

  // The backup must be this container's: what lies outside the slots is
  // never patched, so it must be equal byte for byte.
  bool OpenBackup() {
    std::uint64_t size = 0;
    const MapAttempt attempt = backup_.OpenAndMap(backupPath_, [&](std::uint64_t found) {
      size = found;
      return found == container_.Size();
    });
    if (attempt.step == MapAttempt::Step::SizeRefused) {
      report_.BackupSizeDiffers(container_.Size(), size);
      return false;
    }
    if (!attempt.Mapped()) {
      report_.SystemCallFailed(attempt.failure);
      return false;
    }
    const ViewComparison outside = CompareViews(container_.View(), backup_.View(), table_.Start(1),
                                                CompareDepth::FirstDifference);
    if (outside.Faulted()) {
      ReadFailed(outside);
      return false;
    }
    if (outside.firstDifference) {
      report_.BackupDiffersOutsideTheSlots(*outside.firstDifference);
      return false;
    }
    return true;
  }

  void ReadFailed(const ViewComparison& compared) {
    report_.SystemCallFailed({kFileReadError, compared.faultedView == 0 ? Path() : backupPath_,
                              compared.fault.ErrorCode()});
  }

  std::vector<std::uint32_t> Chosen() const {
    std::vector<std::uint32_t> slots = line_.slots;
    if (slots.empty()) {
      for (std::uint32_t slot = 1; slot <= table_.Count(); ++slot) {
        slots.push_back(slot);
      }
    }
    std::sort(slots.begin(), slots.end());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    return slots;
  }

  // Every slot asked for, against the backup; those that differ wait to be
  // written.
  bool CompareSlots() {
    for (const std::uint32_t slot : Chosen()) {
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
        report_.SlotDone(done);
      } else if (line_.dryRun) {
        done.outcome = RestoreOutcome::Differs;
        report_.SlotDone(done);
      } else {
        differing_.push_back(done);
      }
    }
    return true;
  }

  bool WriteJournal() {
    std::vector<JournalRange> ranges;
    std::vector<const std::byte*> replacements;
    for (const SlotRestore& done : differing_) {
      ranges.push_back({table_.Start(done.slot), done.slotSize});
      replacements.push_back(backup_.View() + table_.Start(done.slot));
    }
    JournaledWrite::Start started = write_.Begin(journalPath_, ranges, replacements);
    if (started.allocation) {
      report_.SystemCallFailed(*started.allocation);
      return false;
    }
    if (!started.journal.Succeeded()) {
      if (started.journal.failedRange) {
        started.journal.failure->path = backupPath_;
      }
      report_.JournalFailed(*started.journal.failure);
      if (started.journal.removalFailure) {
        report_.JournalFailed(*started.journal.removalFailure);
      }
      return false;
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
        report_.SlotDone(done);
        return false;
      }
      if (copied.end == JournaledCopy::End::Changed) {
        done.outcome = RestoreOutcome::ChangedAfterCheck;
        report_.SlotDone(done);
        return false;
      }
      done.outcome = RestoreOutcome::Restored;
      report_.SlotDone(done);
    }
    if (const auto failed = write_.Flush()) {
      report_.SystemCallFailed(*failed);
      return false;
    }
    return true;
  }

  FileSystem& fileSystem_;
  RestoreReport& report_;
  const CommandLine& line_;
  const ChosenSlotTable& chosen_;
  const SlotTable& table_;
  std::wstring backupPath_;
  std::wstring journalPath_ = JournalPath(line_.operands[0]);
  MappedContainer container_;
  MappedContainer backup_;
  std::vector<SlotRestore> differing_;
  JournaledWrite write_{fileSystem_, container_, line_.operands[0]};
};

}  // namespace

int RunRestoreCommand(FileSystem& fileSystem, Console& console, const CommandLine& line) {
  const ChosenSlotTable chosen = ChooseSlotTable(fileSystem, line);
  if (chosen.error && chosen.error->kind == SlotListErrorKind::Usage) {
    console.Error(SlotListUsageLine(*chosen.error, L"restore") + L"\n");
    return kExitUsage;
  }
  if (chosen.Usable()) {
    for (const std::uint32_t slot : line.slots) {
      if (slot < 1 || slot > chosen.table.Count()) {
        console.Error(L"trackcli: " + std::to_wstring(slot) + L" is no slot of " + chosen.name +
                      L" (1 to " + std::to_wstring(chosen.table.Count()) +
                      L") (see trackcli restore --help)\n");
        return kExitUsage;
      }
    }
  }
  const std::wstring backup = line.from ? *line.from : BackupPath(line.operands[0]);
  RestoreReport report(console, line, backup, chosen);
  for (const auto& refused : {CheckContainerOperand(fileSystem, line.operands[0]),
                              CheckContainerOperand(fileSystem, backup)}) {
    if (refused) {
      report.OperandRefused(*refused);
      return report.Finish(RestoreReport::End::StoppedUnchanged, false);
    }
  }
  try {
    return Restore(fileSystem, report, line, chosen, backup).Run();
  } catch (const LibraryException& exception) {
    report.Exception(exception);
    return report.Finish(RestoreReport::End::StoppedUnchanged, false);
  }
}
