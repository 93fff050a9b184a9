#include "PatchCommand.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "ArgumentChecks.h"
#include "Backup.h"
#include "ChosenSlotTable.h"
#include "FolderListing.h"
#include "PatchReport.h"
#include "SlotFileNames.h"
#include "TrackCli.h"
#include "common/FolderPath.h"
#include "common/MappedContainer.h"
#include "common/SystemError.h"
#include "trackpatch/ImportCommand.h"

namespace {

// A stream file that fits, mapped and waiting to be copied.
struct ReadyStream {
  SlotResult result;
  std::unique_ptr<MappedContainer> file;
};

void ReportIgnoredNames(PatchReport& report, const std::wstring& folder, const SlotTable& table) {
  std::vector<std::wstring> names = ListFolder(folder);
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
    const bool stoppedUnchanged = !Prepare();
    if (!stoppedUnchanged && !line_.dryRun) {
      CopyAndFlush();
    } else {
      for (ReadyStream& ready : ready_) {
        Done(ready.result);
      }
    }
    return report_.Finish(outcome_, stoppedUnchanged);
  }

 private:
  // Everything up to the first change of the container; false if the patch
  // is to stop there.
  bool Prepare() {
    if (chosen_.failure) {
      report_.SystemCallFailed(*chosen_.failure);
      return false;
    }
    if (chosen_.error) {
      report_.SlotListRefused(chosen_.error->message);
      return false;
    }
    const std::wstring& path = line_.operands[0];
    const MapAttempt attempt = OpenContainerForPatch(container_, path, table_);
    if (attempt.step == MapAttempt::Step::SizeRefused) {
      report_.ContainerSizeRefused(path, table_.ContainerSize(), container_.Size());
      return false;
    }
    if (!attempt.Mapped()) {
      report_.SystemCallFailed(attempt.failure);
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
        ready_.push_back({std::move(result), std::move(file)});
      } else {
        Done(std::move(result));
      }
    }
    return true;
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

  void CopyAndFlush() {
    for (ReadyStream& ready : ready_) {
      std::memcpy(container_.View() + table_.Start(ready.result.slot), ready.file->View(),
                  static_cast<std::size_t>(ready.file->Size()));
      ready.file->Release();
      ready.result.outcome = SlotOutcome::Replaced;
      Done(ready.result);
    }
    const SystemCallResult flushed = container_.Flush();
    if (flushed.Failed()) {
      report_.SystemCallFailed({kFlushViewOfFileError, line_.operands[0], flushed.ErrorCode()});
      return;
    }
    outcome_.flushed = true;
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
  MappedContainer container_;
  std::vector<ReadyStream> ready_;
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
      return report.Finish({}, true);
    }
  }
  try {
    return Patch(fileSystem, report, line, chosen).Run();
  } catch (const LibraryException& exception) {
    report.Exception(exception);
    return report.Finish({}, true);
  }
}
