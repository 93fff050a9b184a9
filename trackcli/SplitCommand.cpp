#include <variant>

#include "ArgumentChecks.h"
#include "Commands.h"
#include "FailureText.h"
#include "SplitRecord.h"
#include "TextFormat.h"
#include "common/ExceptionDisplay.h"
#include "common/FolderPath.h"
#include "common/LibraryException.h"
#include "tracksplit/ExportCommand.h"
#include "tracksplit/TrackList.h"

namespace {

void ErrorLine(Console& console, const std::wstring& text) { console.Error(text + L"\n"); }

// An export's events as lines, as they happen: failures on standard error,
// each track written on standard output unless that carries the document.
struct EventLines {
  Console& console;
  bool json;

  void operator()(const SystemCallFailure& failure) const {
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

// The closing line and the exit status, then the document if asked for.
int Finish(Console& console, bool json, SplitRecord& record) {
  const ExportRecord& exported = record.exported;
  const std::wstring summary = Counted(exported.tracks.size(), L"track", L"tracks") + L", " +
                               GroupedNumber(exported.BytesWritten()) + L" bytes written to " +
                               record.folder;
  record.exitStatus = kExitFailure;
  if (exported.containerMapped && exported.tracksFound == 0) {
    ErrorLine(console, record.container + L": no KOVS marker found, nothing written");
  } else if (exported.Complete()) {
    record.exitStatus = kExitSuccess;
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

}  // namespace

int RunSplitCommand(FileSystem& fileSystem, Console& console, const CommandLine& commandLine) {
  SplitRecord record;
  record.container = commandLine.operands[0];
  record.folder = commandLine.operands[1];
  for (const auto& refused : {CheckContainerOperand(fileSystem, record.container),
                              CheckFolderOperand(fileSystem, record.folder)}) {
    if (refused) {
      record.refusedOperand = *refused;
      ErrorLine(console, *refused);
      return Finish(console, commandLine.json, record);
    }
  }
  const EventLines lines{console, commandLine.json};
  try {
    record.exported = RunExport(
        fileSystem, [&](const ExportEvent& event) { std::visit(lines, event); }, record.container,
        [&] { return EnsureTrailingSeparator(record.folder); });
  } catch (const LibraryException& exception) {
    record.exception = ExceptionDisplayText(exception.Message());
    ErrorLine(console, *record.exception);
  }
  return Finish(console, commandLine.json, record);
}
