#include "RecoverCommand.h"

#include "FailureText.h"
#include "Journal.h"
#include "TextFormat.h"
#include "TrackCli.h"
#include "common/MappedContainer.h"
#include "common/SystemError.h"

namespace {

int Failed(Console& console, const SystemCallFailure& failure, const std::wstring& container) {
  console.Error(FailureLine(failure) + L"\n");
  console.Error(L"recover failed: " + container + L" and its journal are as they were\n");
  return kExitFailure;
}

}  // namespace

int RunRecoverCommand(FileSystem& fileSystem, Console& console, const CommandLine& line) {
  const std::wstring& path = line.operands[0];
  const std::wstring journalPath = JournalPath(path);
  FileKind kind = FileKind::Other;
  if (fileSystem.QueryKind(journalPath, kind).Failed()) {
    console.Out(L"no journal beside " + path + L": nothing to recover\n");
    return kExitSuccess;
  }
  MappedContainer container(fileSystem, AccessProfile::PatchInPlace);
  const MapAttempt attempt = container.OpenAndMap(path, [](std::uint64_t) { return true; });
  if (!attempt.Mapped()) {
    return Failed(console, attempt.failure, path);
  }
  JournalFile journal(fileSystem);
  if (const auto failure = journal.Read(journalPath, container.View(), container.Size())) {
    return Failed(console, *failure, path);
  }
  switch (journal.State()) {
    case JournalState::Missing:
      console.Out(L"no journal beside " + path + L": nothing to recover\n");
      return kExitSuccess;
    case JournalState::ForeignContainer:
      console.Error(journalPath + L" is not the journal of " + path +
                    L" (its size or its untouched bytes differ); both are left as they are\n");
      return kExitFailure;
    case JournalState::Incomplete:
      // Cut off while it was being written: the container was not touched.
      journal.Release();
      if (const auto failure = RemoveJournal(fileSystem, journalPath)) {
        return Failed(console, *failure, path);
      }
      console.Out(journalPath + L" was cut off before " + path +
                  L" changed: removed; the container is as it was\n");
      return kExitSuccess;
    case JournalState::Complete:
      break;
  }
  journal.Restore(container.View());
  const std::size_t ranges = journal.Ranges().size();
  std::uint64_t bytes = 0;
  for (const JournalRange& range : journal.Ranges()) {
    bytes += range.length;
  }
  // The journal goes only once the restored bytes are on the disk; until
  // then recover can be run again.
  const SystemCallResult flushed = container.Flush();
  if (flushed.Failed()) {
    return Failed(console, {kFlushViewOfFileError, path, flushed.ErrorCode()}, path);
  }
  const SystemCallResult synced = fileSystem.FlushFile(container.File());
  if (synced.Failed()) {
    return Failed(console, {kFlushFileBuffersError, path, synced.ErrorCode()}, path);
  }
  journal.Release();
  if (const auto failure = RemoveJournal(fileSystem, journalPath)) {
    console.Error(FailureLine(*failure) + L"\n");
    console.Error(L"recover incomplete: " + path +
                  L" is restored, but its journal is still there; run recover again\n");
    return kExitFailure;
  }
  console.Out(L"restored " + Counted(ranges, L"range", L"ranges") + L" (" +
              GroupedNumber(bytes) + L" bytes) of " + path + L" from " + journalPath +
              L"; the container is as it was before the patch\n");
  return kExitSuccess;
}
