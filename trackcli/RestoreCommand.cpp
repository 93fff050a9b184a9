#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ArgumentChecks.h"
#include "Backup.h"
#include "Commands.h"
#include "FileComparison.h"
#include "JournaledWrite.h"
#include "OpenedFile.h"
#include "RestoreReport.h"
#include "SlotList.h"
#include "StandardStreamGuard.h"
#include "UsageError.h"
#include "common/SystemError.h"

namespace {

// Slots compared with the backup at once: their pieces keep every thread
// busy, where one slot at a time would leave most waiting at its end.
constexpr std::size_t kSlotsComparedAtOnce = 16;

// Restore's own checks before the journaled write: the backup must be this
// container's, and each slot asked for that differs from it goes into the
// plan, to be read from the backup.
class Restore {
 public:
  Restore(FileSystem& fileSystem, RestoreReport& report, RestoreRecord& record, bool dryRun)
      : fileSystem_(fileSystem),
        report_(report),
        record_(record),
        dryRun_(dryRun),
        table_(record.table.Table()),
        backup_(fileSystem),
        write_(fileSystem, report, record.table, dryRun) {}

  WriteEnd Run() {
    if (!write_.Open() || !OpenBackup()) {
      return WriteEnd::StoppedUnchanged;
    }
    WritePlan plan;
    if (!CompareSlots(plan)) {
      return WriteEnd::StoppedUnchanged;
    }
    backup_.Close();
    if (!dryRun_) {
      return write_.Write(plan);
    }
    return plan.empty() || write_.JournalCanBeMade() ? WriteEnd::Ran : WriteEnd::StoppedUnchanged;
  }

 private:
  // The backup must be this container's: what lies outside the slots is
  // never patched, so it must be equal byte for byte.
  bool OpenBackup() {
    if (const SystemCallResult opened = backup_.Open(record_.backup, AccessProfile::ReadStreamFile);
        opened.Failed()) {
      report_.Fail(SystemCallFailure{kFileOpenError, record_.backup, opened.ErrorCode()});
      return false;
    }
    backupIdentity_ = SourceIdentity(fileSystem_, backup_.Handle());
    if (backup_.Size() != write_.Size()) {
      report_.Refuse(BackupSizeDiffers{write_.Size(), backup_.Size()});
      return false;
    }
    const FileComparison outside =
        CompareFiles(write_.Pool(), write_.Container(), 0, backup_.Handle(), 0, table_.Start(1),
                     CompareDepth::FirstDifference);
    if (outside.Failed()) {
      ReadFailed(outside);
      return false;
    }
    if (outside.firstDifference) {
      report_.Refuse(BackupDiffersOutside{*outside.firstDifference});
      return false;
    }
    return true;
  }

  void ReadFailed(const FileComparison& compared) {
    report_.Fail(SystemCallFailure{kFileReadError,
                                   compared.failedFile == 0 ? record_.container : record_.backup,
                                   compared.fault.ErrorCode()});
  }

  // Every slot asked for, against the backup, a few at a time; those that
  // differ go into the plan, told once written (a dry run's at once).
  bool CompareSlots(WritePlan& plan) {
    const std::vector<std::uint32_t>& asked = record_.asked;
    for (std::size_t first = 0; first < asked.size(); first += kSlotsComparedAtOnce) {
      const std::size_t end = std::min(asked.size(), first + kSlotsComparedAtOnce);
      std::vector<ComparedRanges> pairs;
      for (std::size_t k = first; k < end; ++k) {
        const std::uint64_t start = table_.Start(asked[k]);
        pairs.push_back(
            {write_.Container(), start, backup_.Handle(), start, table_.Size(asked[k])});
      }
      const std::vector<FileComparison> compared =
          CompareFilesTogether(write_.Pool(), pairs, CompareDepth::EveryByte);
      for (std::size_t k = first; k < end; ++k) {
        if (!TakeSlot(asked[k], compared[k - first], plan)) {
          return false;
        }
      }
    }
    return true;
  }

  // A slot compared with the backup: into the plan if it differs, its entry
  // told otherwise; false when the comparison failed (told).
  bool TakeSlot(std::uint32_t slot, const FileComparison& compared, WritePlan& plan) {
    if (compared.Failed()) {
      ReadFailed(compared);
      return false;
    }
    const std::uint64_t start = table_.Start(slot);
    SlotEntry& entry = report_.Entry(slot);
    entry.differingBytes = compared.differingBytes;
    if (compared.differingBytes == 0) {
      entry.outcome = SlotState::Unchanged;
      report_.Slot(entry);
      return true;
    }
    if (dryRun_) {
      entry.outcome = SlotState::WouldBeWritten;
      report_.Slot(entry);
    }
    plan.push_back({slot,
                    {start, entry.slotSize},
                    {record_.backup, start, backupIdentity_, backup_.Size(), {}}});
    return true;
  }

  FileSystem& fileSystem_;
  RestoreReport& report_;
  RestoreRecord& record_;
  bool dryRun_;
  const SlotTable table_;
  OpenedFile backup_;
  std::optional<FileIdentity> backupIdentity_;
  JournaledWrite write_;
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
  for (OwnFile& read : ReadFiles(std::nullopt, commandLine.slotList)) {
    ownFiles.push_back(std::move(read));
  }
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
  RestoreReport report(console, record, commandLine.json);
  return report.Run({console.Refusal(), CheckContainerOperand(fileSystem, record.container),
                     CheckContainerOperand(fileSystem, record.backup)},
                    [&] { return Restore(fileSystem, report, record, commandLine.dryRun).Run(); });
}
