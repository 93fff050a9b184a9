#include <utility>
#include <variant>
#include <vector>

#include "ArgumentChecks.h"
#include "Commands.h"
#include "FailureText.h"
#include "Journal.h"
#include "JournalPlaces.h"
#include "SplitRecord.h"
#include "StandardStreamGuard.h"
#include "StopSignals.h"
#include "TextFormat.h"
#include "common/ExceptionDisplay.h"
#include "common/FolderPath.h"
#include "common/LibraryException.h"
#include "common/SystemError.h"
#include "common/SystemErrorText.h"
#include "tracksplit/BufferedExport.h"
#include "tracksplit/TrackList.h"

namespace {

void ErrorLine(Console& console, const std::wstring& text) { console.Error(text + L"\n"); }

// An export's events as lines, as they happen: failures on standard error,
// each track written on standard output unless that carries the document.
struct EventLines {
  Console& console;
  bool json;
  const std::wstring& container;

  void operator()(const SystemCallFailure& failure) const {
    // Told by the closing line.
    if (failure.operation == kExportStopped) {
      return;
    }
    // Held by a patch, a restore or a recover: its lock, as they say it.
    if (failure.operation == std::wstring(kFileOpenError) && failure.path == container &&
        IsInUse(failure.code)) {
      ErrorLine(console, container + L" is in use by another program (" + FailureLine(failure) +
                             L"); nothing was done: split again once it has finished");
      return;
    }
    ErrorLine(console, FailureLine(failure));
  }

  void operator()(const ContainerTooLarge& refusal) const {
    ErrorLine(console, refusal.path + L": " + GroupedNumber(refusal.size) +
                           L" bytes, too large: offsets are 32-bit, so a container must be smaller "
                           L"than 4 GiB (" +
                           kContainerTooLargeText + L")");
  }

  void operator()(const TrackListWritten& /*list*/) const {}

  void operator()(const TrackRecord& track) const {
    if (!json) {
      console.Out(std::to_wstring(track.track) + L".kvs  " + Hex8(track.start) + L"  " +
                  GroupedNumber(track.end - track.start) + L" bytes\n");
    }
  }

  void operator()(const TrackNotWritten& track) const {
    ErrorLine(console,
              track.path + (track.removed ? L": not written, the part written was removed"
                                          : L": not written, and the part written could not be "
                                            L"removed"));
  }
};

// The exit status, decided from the record, then what stopped the split, the
// closing line and the document if asked for, all read from it.
int Finish(Console& console, bool json, SplitRecord& record) {
  record.exitStatus = SplitExitStatus(record);
  if (record.refusedOperand) {
    ErrorLine(console, record.refusedOperand->message);
  }
  if (record.exception) {
    ErrorLine(console, record.exception->text);
  }
  const ExportRecord& exported = record.exported;
  const std::wstring summary = Counted(exported.tracks.size(), L"track", L"tracks") + L", " +
                               GroupedNumber(exported.BytesWritten()) + L" bytes written to " +
                               record.folder;
  if (StopRequested() && !exported.Complete()) {
    // The document is not written: the program ends by the signal, as it
    // would have uncaught.
    ErrorLine(console, L"split stopped by " + StopRequestName() + L": " + summary +
                           L", each whole; split again for the rest");
    return record.exitStatus;
  }
  if (exported.containerRead && exported.tracksFound == 0) {
    ErrorLine(console, record.container + L": no KOVS marker found, nothing written");
  } else if (record.exitStatus == kExitSuccess) {
    if (!json) {
      console.Out(summary + L"\n");
    }
  } else if (exported.tracks.empty()) {
    ErrorLine(console, L"split failed: no track written to " + record.folder);
  } else {
    ErrorLine(console, L"split incomplete: " + summary);
  }
  if (json) {
    WriteJson(console, record);
  }
  return record.exitStatus;
}

// A journal beside the container means a patch of it was cut off: the
// tracks may be half patched. Looked for once the container is held, so that
// a patch still running is told as in use instead.
void TellJournal(FileSystem& fileSystem, Console& console, bool json, SplitRecord& record) {
  // Beside the file's own name, else beside the name given, where 1.0.0
  // put it.
  std::wstring journal = JournalPathFor(fileSystem, record.container);
  FileKind kind = FileKind::Other;
  if (fileSystem.QueryKind(journal, kind).Failed()) {
    journal = JournalPath(record.container);
    if (fileSystem.QueryKind(journal, kind).Failed()) {
      return;
    }
  }
  record.journal.emplace().path = journal;
  if (!json) {
    console.Out(record.journal->path + L": an earlier patch of " + record.container +
                L" was cut off, so these tracks may be half patched; run trackcli recover " +
                record.container + L" and split again\n");
  }
}

}  // namespace

int RunSplitCommand(FileSystem& fileSystem, Console& standard, const CommandLine& commandLine) {
  SplitRecord record;
  record.container = commandLine.operands[0];
  record.folder = commandLine.operands[1];
  std::vector<OwnFile> ownFiles = ContainerFiles(fileSystem, record.container);
  for (OwnFile& output : SplitOutputFiles(record.folder)) {
    ownFiles.push_back(std::move(output));
  }
  StandardStreamGuard console(fileSystem, standard, ownFiles, commandLine.json);
  for (const auto& refused :
       {console.Refusal(), CheckContainerOperand(fileSystem, record.container),
        CheckFolderOperand(fileSystem, record.folder)}) {
    if (refused) {
      record.refusedOperand = RefusedOperand{*refused};
      return Finish(console, commandLine.json, record);
    }
  }
  const EventLines lines{console, commandLine.json, record.container};
  const StopSignalWatch watch;
  try {
    record.exported = RunBufferedExport(
        fileSystem, [&](const ExportEvent& event) { std::visit(lines, event); }, record.container,
        [&] {
          // The container is held now.
          TellJournal(fileSystem, console, commandLine.json, record);
          return EnsureTrailingSeparator(record.folder);
        },
        kExportPieceSize, StopRequested);
  } catch (const LibraryException& exception) {
    record.exception = ExceptionText{ExceptionDisplayText(exception.Message())};
  }
  return Finish(console, commandLine.json, record);
}
