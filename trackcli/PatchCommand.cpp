#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ArgumentChecks.h"
#include "Backup.h"
#include "Commands.h"
#include "FileComparison.h"
#include "JournaledWrite.h"
#include "OpenedFile.h"
#include "PatchReport.h"
#include "SlotFileMarkers.h"
#include "SlotFileNames.h"
#include "StandardStreamGuard.h"
#include "UsageError.h"
#include "common/FolderListing.h"
#include "common/FolderPath.h"
#include "common/SystemError.h"
#include "common/SystemErrorText.h"

namespace {

// Slot files checked at once: their comparisons keep every thread busy, and
// far fewer files are open than any limit allows.
constexpr std::uint64_t kSlotFilesAtOnce = 16;

// Patch's own checks before the journaled write: the names it ignores, the
// backup, and each slot file, which goes into the plan when it fits, differs
// from what the slot holds and, with a track list, keeps that list.
class Patch {
 public:
  Patch(FileSystem& fileSystem, PatchReport& report, PatchRecord& record,
        const CommandLine& commandLine)
      : fileSystem_(fileSystem),
        report_(report),
        record_(record),
        commandLine_(commandLine),
        table_(record.table.Table()),
        write_(fileSystem, report, record.table, commandLine.dryRun) {}

  WriteEnd Run() {
    if (!write_.Open()) {
      return WriteEnd::StoppedUnchanged;
    }
    const std::wstring& folder = commandLine_.operands[1];
    TellIgnoredNames(folder);
    if (commandLine_.backup && !Backup()) {
      return WriteEnd::StoppedUnchanged;
    }
    const std::wstring prefix = EnsureTrailingSeparator(folder);
    WritePlan plan;
    for (std::uint64_t first = 1; first <= table_.Count();) {
      const auto last = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(table_.Count(), first + kSlotFilesAtOnce - 1));
      const std::optional<std::uint32_t> next =
          CheckSlotFiles(static_cast<std::uint32_t>(first), last, prefix, plan);
      if (!next) {
        return WriteEnd::StoppedUnchanged;
      }
      first = *next;
    }
    if (!commandLine_.dryRun) {
      return write_.Write(plan);
    }
    const bool room = (plan.empty() || write_.JournalCanBeMade()) && RoomForTheJournal(plan);
    for (const PlanPiece& piece : plan) {
      report_.Slot(report_.Entry(piece.slot));
    }
    return room ? WriteEnd::Ran : WriteEnd::StoppedUnchanged;
  }

 private:
  void TellIgnoredNames(const std::wstring& folder) {
    std::vector<std::wstring> names;
    for (const FolderEntry& entry : ListFolder(folder)) {
      names.push_back(entry.name);
    }
    std::sort(names.begin(), names.end());
    // The folder's own case rules: the patch opens N.kvs, which finds 5.KVS
    // where the folder is case-blind.
    const bool caseSensitive = FolderTellsCaseApart(folder);
    for (const std::wstring& name : names) {
      if (const auto reason = WhyNotASlotFile(name, table_.Count(), caseSensitive)) {
        report_.Ignored({name, *reason});
      }
    }
  }

  bool Backup() {
    const std::wstring path = BackupPath(record_.container);
    const BackupResult result =
        commandLine_.dryRun ? CheckBackupWouldBeWritten(fileSystem_, path)
                            : WriteBackup(fileSystem_, path, record_.container, write_.Container(),
                                          write_.Size(), write_.Buffer());
    report_.Backup({path, result, write_.Size()});
    return result.status == BackupResult::Status::Written ||
           result.status == BackupResult::Status::WouldBeWritten;
  }

  // The files of slots first to last: each opened and its size checked,
  // then those that fit compared with their slots all at once, then each
  // into the plan or its entry told why not, in slot order; the slot to
  // check next, none if the patch is to stop. The files are open only while
  // they are checked, and an entry is filled only when its turn comes: those
  // after a stop stay not reached.
  std::optional<std::uint32_t> CheckSlotFiles(std::uint32_t first, std::uint32_t last,
                                              const std::wstring& prefix, WritePlan& plan) {
    std::deque<OpenedFile> files;
    std::vector<SlotEntry> checked;
    std::vector<ComparedRanges> pairs;
    std::vector<std::optional<std::size_t>> pairOf;
    std::uint32_t end = last + 1;
    for (std::uint32_t slot = first; slot <= last; ++slot) {
      OpenedFile& file = files.emplace_back(fileSystem_);
      SlotEntry& entry = checked.emplace_back(report_.Entry(slot));
      pairOf.emplace_back();
      if (OpenSlotFile(entry, prefix, file)) {
        pairOf.back() = pairs.size();
        pairs.push_back({file.Handle(), 0, write_.Container(), table_.Start(slot), file.Size()});
      } else if (slot > first && entry.failure && IsInUse(entry.failure->code)) {
        // Perhaps another name of a file opened before it, whose lock is
        // ours: it is opened again first of the next files, alone.
        files.pop_back();
        checked.pop_back();
        pairOf.pop_back();
        end = slot;
        break;
      }
    }
    const std::vector<FileComparison> compared =
        CompareFilesTogether(write_.Pool(), pairs, CompareDepth::FirstDifference);
    for (std::uint32_t slot = first; slot < end; ++slot) {
      const std::size_t k = slot - first;
      SlotEntry& entry = report_.Entry(slot);
      entry = checked[k];
      if (!pairOf[k]) {
        report_.Slot(entry);
      } else if (!TakeSlotFile(entry, files[k], compared[*pairOf[k]], plan)) {
        return std::nullopt;
      }
    }
    return end;
  }

  // The slot's file opened, if it fits its slot; false when the entry says
  // why not.
  bool OpenSlotFile(SlotEntry& entry, const std::wstring& prefix, OpenedFile& file) {
    entry.file = prefix + std::to_wstring(entry.slot) + L".kvs";
    if (const SystemCallResult opened = file.Open(entry.file, AccessProfile::ReadStreamFile);
        opened.Failed()) {
      if (IsMissingFile(opened.ErrorCode())) {
        entry.outcome = SlotState::NoFile;
      } else {
        entry.outcome = SlotState::Unreadable;
        entry.failure = SystemCallFailure{kFileOpenError, entry.file, opened.ErrorCode()};
      }
      return false;
    }
    entry.fileSize = file.Size();
    // Compared at full width: a file of 4 GiB or more never fits.
    if (file.Size() > entry.slotSize || file.Size() == 0) {
      entry.outcome = file.Size() == 0 ? SlotState::Empty : SlotState::TooLarge;
      return false;
    }
    return true;
  }

  // A slot file that fits, compared with its slot: into the plan, or its
  // entry told why not; false if the patch is to stop.
  bool TakeSlotFile(SlotEntry& entry, const OpenedFile& file, const FileComparison& compared,
                    WritePlan& plan) {
    const JournalRange range{table_.Start(entry.slot), file.Size()};
    if (HoldsItOrUnreadable(entry, compared)) {
      report_.Slot(entry);
      return true;
    }
    if (!record_.table.builtIn && !KeepsTheTrackList(entry, file, range)) {
      return false;
    }
    if (entry.outcome == SlotState::NotReached) {
      // A dry run tells it once the room is checked; the write, once copied.
      if (commandLine_.dryRun) {
        entry.outcome = SlotState::WouldBeWritten;
      }
      const std::optional<std::uint64_t> following =
          record_.table.builtIn ? std::nullopt
                                : std::optional<std::uint64_t>(entry.slotSize - range.length);
      plan.push_back(
          {entry.slot,
           range,
           {entry.file, 0, SourceIdentity(fileSystem_, file.Handle()), file.Size(), following}});
    }
    return true;
  }

  // A slot that already holds its file is left out: writing it again would
  // only cost a journal, a flush and the container's modification time. So
  // is a file that cannot be read; the entry says which. A container that
  // cannot be read there tells nothing: the slot is written, and the write
  // reports why it cannot be.
  bool HoldsItOrUnreadable(SlotEntry& entry, const FileComparison& compared) {
    if (compared.Failed() && compared.failedFile == 0) {
      entry.outcome = SlotState::Unreadable;
      entry.failure = SystemCallFailure{kFileReadError, entry.file, compared.fault.ErrorCode()};
      return true;
    }
    if (!compared.Failed() && !compared.firstDifference) {
      entry.outcome = SlotState::Unchanged;
      return true;
    }
    return false;
  }

  // The undo a track list gives needs the container to keep that list: a
  // file without the marker at its start, or with another after it, would
  // make split cut it elsewhere, and every later restore or patch with the
  // list refuse it. False when the patch is to stop; a file that cannot be
  // read is told as such and left out.
  bool KeepsTheTrackList(SlotEntry& entry, const OpenedFile& file, const JournalRange& range) {
    const SlotFileMarkers markers = CheckSlotFileMarkers(
        fileSystem_, file.Handle(), range.length, write_.Container(), range.offset + range.length,
        entry.slotSize - range.length, write_.Buffer());
    if (markers.fault.Failed()) {
      entry.outcome = SlotState::Unreadable;
      entry.failure = SystemCallFailure{kFileReadError,
                                        markers.containerFailed ? record_.container : entry.file,
                                        markers.fault.ErrorCode()};
      report_.Slot(entry);
      return true;
    }
    if (markers.finding == SlotFileMarkers::Finding::Fine) {
      return true;
    }
    const bool missing = markers.finding == SlotFileMarkers::Finding::NoMarkerAtStart;
    const SlotFileMarkerRefused refused{entry.slot, entry.file, missing, markers.offset,
                                        range.offset + markers.offset};
    // The refusal names the file; the slot, not reached, was never taken in.
    entry.file.clear();
    entry.fileSize.reset();
    report_.Refuse(refused);
    return false;
  }

  // What the journal, and the backup, would take beside the container.
  bool RoomForTheJournal(const WritePlan& plan) {
    std::vector<JournalRange> ranges;
    for (const PlanPiece& piece : plan) {
      ranges.push_back(piece.range);
    }
    const std::uint64_t journal = ranges.empty() ? 0 : JournalFileSize(ranges);
    const std::uint64_t backup = commandLine_.backup ? write_.Size() : 0;
    const std::wstring folder = FolderOfFile(write_.JournalPath());
    std::uint64_t free = 0;
    if (journal + backup == 0 || fileSystem_.QueryFreeSpace(folder, free).Failed() ||
        free >= journal + backup) {
      return true;
    }
    report_.Refuse(RoomLacking{folder, journal, backup, free});
    return false;
  }

  FileSystem& fileSystem_;
  PatchReport& report_;
  PatchRecord& record_;
  const CommandLine& commandLine_;
  const SlotTable table_;
  JournaledWrite write_;
};

}  // namespace

int RunPatchCommand(FileSystem& fileSystem, Console& standard, const CommandLine& commandLine) {
  PatchRecord record;
  record.container = commandLine.operands[0];
  record.folder = commandLine.operands[1];
  record.dryRun = commandLine.dryRun;
  // A dry run too: its lines would go into the file all the same.
  std::vector<OwnFile> ownFiles = ContainerFiles(fileSystem, record.container);
  for (OwnFile& read : ReadFiles(record.folder, commandLine.slotList)) {
    ownFiles.push_back(std::move(read));
  }
  StandardStreamGuard console(fileSystem, standard, ownFiles, commandLine.json);
  record.table = ChooseSlotTable(fileSystem, commandLine.slotList);
  if (record.table.error && record.table.error->kind == SlotListErrorKind::Usage &&
      !console.Refusal()) {
    return ReportUsageError(console, L"patch", record.table.error->message, commandLine.json);
  }
  ListSlotsNotReached(record);
  PatchReport report(console, record, commandLine.json);
  return report.Run({console.Refusal(), CheckContainerOperand(fileSystem, record.container),
                     CheckFolderOperand(fileSystem, record.folder)},
                    [&] { return Patch(fileSystem, report, record, commandLine).Run(); });
}
