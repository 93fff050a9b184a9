#include "PatchCommand.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "ArgumentChecks.h"
#include "Backup.h"
#include "ChosenSlotTable.h"
#include "Journal.h"
#include "JournaledWrite.h"
#include "PatchReport.h"
#include "SlotComparison.h"
#include "SlotFileNames.h"
#include "TrackCli.h"
#include "common/FolderListing.h"
#include "common/FolderPath.h"
#include "common/GuardedCopy.h"
#include "common/MappedContainer.h"
#include "common/SystemError.h"
#include "trackpatch/ImportCommand.h"

namespace {

// A stream file that fits, mapped and waiting to be copied; only its view is
// kept, so a list of thousands of slots needs no descriptor per file.
struct ReadyStream {
  SlotResult result;
  std::unique_ptr<MappedContainer> file;
};

void ReportIgnoredNames(PatchReport& report, const std::wstring& folder, const SlotTable& table) {
  std::vector<std::wstring> names;
  for (const FolderEntry& entry : ListFolder(folder)) {
    names.push_back(entry.name);
  }
  std::sort(names.begin(), names.end());
  for (const std::wstring& name : names) {
    if (const auto reason = WhyNotASlotFile(name, table.Count(), FileNamesAreCaseSensitive())) {
      report.Ignored(name, *reason);
    }
  }
}

class Patch {
 public:
  Patch(FileSystem& fileSystem, PatchReport& report, const CommandLine& line,
        const ChosenSlotTable& chosen)
      : fileSystem_(fileSystem),
        report_(report),
        line_(line),
        chosen_(chosen),
        table_(chosen.table),
        container_(fileSystem,
                   line.dryRun ? AccessProfile::CheckBeforePatch : AccessProfile::PatchInPlace) {}

  // Returns the exit status.
  int Run() {
    using End = PatchReport::End;
    if (!Prepare()) {
      return report_.Finish(outcome_, End::StoppedUnchanged);
    }
    if (line_.dryRun && !RoomForTheJournal()) {
      for (ReadyStream& ready : ready_) {
        Done(ready.result);
      }
      return report_.Finish(outcome_, End::StoppedUnchanged);
    }
    if (line_.dryRun || ready_.empty()) {
      for (ReadyStream& ready : ready_) {
        Done(ready.result);
      }
      if (!line_.dryRun) {
        outcome_.flushed = true;  // nothing to write back
      }
      return report_.Finish(outcome_, End::Ran);
    }
    if (!AllocateAndWriteJournal()) {
      return report_.Finish(outcome_, End::StoppedUnchanged);
    }
    if (!CopyAndFlush()) {
      return report_.Finish(outcome_, End::LeftForRecover);
    }
    // Only now is the original no longer needed.
    if (const auto failed = write_.RemoveJournal()) {
      report_.JournalFailed(*failed);
      return report_.Finish(outcome_, End::JournalLeftOver);
    }
    return report_.Finish(outcome_, End::Ran);
  }

 private:
  // Everything up to the first change of the container; false if the patch
  // is to stop there.
  bool Prepare() {
    const std::wstring& path = line_.operands[0];
    const JournaledOpen opened = OpenForJournaledWrite(fileSystem_, container_, path);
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
    // Compared at full width, so that a file 4 GiB larger is no match.
    if (container_.Size() != table_.ContainerSize()) {
      report_.ContainerSizeRefused(path, table_.ContainerSize(), container_.Size());
      return false;
    }
    if (const SystemCallResult mapped = container_.CreateMapping(); mapped.Failed()) {
      report_.SystemCallFailed({kCreateFileMappingError, path, mapped.ErrorCode()});
      return false;
    }
    if (const SystemCallResult viewed = container_.MapView(); viewed.Failed()) {
      report_.SystemCallFailed({kMapViewOfFileError, path, viewed.ErrorCode()});
      return false;
    }
    outcome_.containerMapped = true;
    if (!chosen_.builtIn) {
      const auto refused = CheckSlotListAgainstContainer(chosen_.offsets, container_.View(),
                                                         container_.Size(), chosen_.name);
      if (refused) {
        report_.SlotListRefused(refused->message);
        return false;
      }
    }
    const std::wstring prefix = EnsureTrailingSeparator(line_.operands[1]);
    ReportIgnoredNames(report_, line_.operands[1], table_);
    if (line_.backup && !Backup()) {
      return false;
    }
    for (std::uint32_t slot = 1; slot <= table_.Count(); ++slot) {
      auto file = std::make_unique<MappedContainer>(fileSystem_, AccessProfile::ReadStreamFile);
      SlotResult result = OpenSlotStream(*file, prefix, table_, slot);
      if (result.outcome == SlotOutcome::Fits) {
        ClassifyFitting(result, *file);
      }
      if (result.outcome == SlotOutcome::Fits) {
        file->KeepOnlyView();
        ready_.push_back({std::move(result), std::move(file)});
      } else {
        Done(std::move(result));
      }
    }
    return true;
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

  std::vector<JournalRange> Ranges() const {
    std::vector<JournalRange> ranges;
    for (const ReadyStream& ready : ready_) {
      ranges.push_back({table_.Start(ready.result.slot), ready.file->Size()});
    }
    return ranges;
  }

  // What the journal, and the backup, would take beside the container.
  bool RoomForTheJournal() {
    const std::uint64_t journal = ready_.empty() ? 0 : JournalFileSize(Ranges());
    const std::uint64_t backup = line_.backup ? container_.Size() : 0;
    const std::wstring folder = FolderOfFile(journalPath_);
    std::uint64_t free = 0;
    if (journal + backup == 0 || fileSystem_.QueryFreeSpace(folder, free).Failed() ||
        free >= journal + backup) {
      return true;
    }
    report_.RoomLacking(folder, journal, backup, free);
    return false;
  }

  bool Backup() {
    const std::wstring path = BackupPath(line_.operands[0]);
    const BackupResult result = line_.dryRun
                                    ? CheckBackupWouldBeWritten(fileSystem_, path)
                                    : WriteBackup(fileSystem_, path, container_.View(),
                                                  static_cast<std::uint32_t>(container_.Size()));
    report_.Backup(path, result, container_.Size());
    return result.status == BackupResult::Status::Written ||
           result.status == BackupResult::Status::WouldBeWritten;
  }

  // False, with the container unchanged and no journal left, if the
  // allocation or the journal fails.
  bool AllocateAndWriteJournal() {
    std::vector<const std::byte*> replacements;
    for (const ReadyStream& ready : ready_) {
      replacements.push_back(ready.file->View());
    }
    JournaledWrite::Start started = write_.Begin(journalPath_, Ranges(), replacements);
    if (started.allocation) {
      report_.SystemCallFailed(*started.allocation);
      return false;
    }
    JournalWriteResult& written = started.journal;
    if (!written.Succeeded()) {
      if (written.failedRange) {
        written.failure->path = ready_[*written.failedRange].result.path;
      }
      report_.JournalFailed(*written.failure);
      if (written.removalFailure) {
        report_.JournalFailed(*written.removalFailure);
      }
      return false;
    }
    return true;
  }

  // Copies every ready stream into its slot, then makes the container's
  // changes durable. False at the first failure: the journal then stays for
  // recover.
  bool CopyAndFlush() {
    const std::wstring& path = line_.operands[0];
    for (ReadyStream& ready : ready_) {
      // A file shrunk under the mapping must not kill the process half way,
      // and one changed since the journal read it must not be written.
      const JournaledCopy copied = write_.Copy(static_cast<std::size_t>(&ready - ready_.data()));
      ready.file->Release();
      if (copied.end == JournaledCopy::End::Faulted) {
        ready.result.outcome = SlotOutcome::WriteFailed;
        ready.result.failure = {kFileWriteError, path, copied.fault.ErrorCode()};
        Done(ready.result);
        return false;
      }
      if (copied.end == JournaledCopy::End::Changed) {
        ready.result.outcome = SlotOutcome::ChangedAfterCheck;
        Done(ready.result);
        return false;
      }
      ready.result.outcome = SlotOutcome::Replaced;
      Done(ready.result);
    }
    if (const auto failed = write_.Flush()) {
      report_.SystemCallFailed(*failed);
      return false;
    }
    outcome_.flushed = true;
    return true;
  }

  void Done(SlotResult result) {
    report_.SlotDone(result);
    outcome_.slots.push_back(std::move(result));
  }

  FileSystem& fileSystem_;
  PatchReport& report_;
  const CommandLine& line_;
  const ChosenSlotTable& chosen_;
  const SlotTable& table_;
  std::wstring journalPath_ = JournalPath(line_.operands[0]);
  MappedContainer container_;
  std::vector<ReadyStream> ready_;
  JournaledWrite write_{fileSystem_, container_, line_.operands[0]};
  ImportOutcome outcome_;
};

}  // namespace

int RunPatchCommand(FileSystem& fileSystem, Console& console, const CommandLine& line) {
  const ChosenSlotTable chosen = ChooseSlotTable(fileSystem, line);
  if (chosen.error && chosen.error->kind == SlotListErrorKind::Usage) {
    console.Error(SlotListUsageLine(*chosen.error, L"patch") + L"\n");
    return kExitUsage;
  }
  PatchReport report(console, line, chosen.name, chosen.builtIn);
  for (const auto& refused : {CheckContainerOperand(fileSystem, line.operands[0]),
                              CheckFolderOperand(fileSystem, line.operands[1])}) {
    if (refused) {
      report.OperandRefused(*refused);
      return report.Finish({}, PatchReport::End::StoppedUnchanged);
    }
  }
  try {
    return Patch(fileSystem, report, line, chosen).Run();
  } catch (const LibraryException& exception) {
    report.Exception(exception);
    return report.Finish({}, PatchReport::End::StoppedUnchanged);
  }
}
