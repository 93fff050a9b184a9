#include "JournaledOpen.h"

#include "Journal.h"
#include "common/SystemError.h"
#include "common/SystemErrorText.h"

std::wstring JournalPathFor(FileSystem& fileSystem, const std::wstring& path) {
  std::wstring real;
  return JournalPath(fileSystem.ResolveLinks(path, real).Failed() ? path : real);
}

JournaledOpen OpenForJournaledWrite(FileSystem& fileSystem, MappedContainer& container,
                                    const std::wstring& path) {
  JournaledOpen open;
  open.journalPath = JournalPathFor(fileSystem, path);
  if (const SystemCallResult opened = container.Open(path); opened.Failed()) {
    open.step =
        IsInUse(opened.ErrorCode()) ? JournaledOpen::Step::InUse : JournaledOpen::Step::OpenFailed;
    open.failure = {kFileOpenError, path, opened.ErrorCode()};
    return open;
  }
  FileKind kind = FileKind::Other;
  if (!fileSystem.QueryKind(open.journalPath, kind).Failed()) {
    open.step = JournaledOpen::Step::JournalFound;
  }
  return open;
}

std::optional<OpenStop> OpenAndMapForJournaledWrite(FileSystem& fileSystem,
                                                    MappedContainer& container,
                                                    const std::wstring& path,
                                                    const ChosenSlotTable& chosen,
                                                    std::wstring& journalPath) {
  const JournaledOpen opened = OpenForJournaledWrite(fileSystem, container, path);
  journalPath = opened.journalPath;
  switch (opened.step) {
    case JournaledOpen::Step::InUse:
      return ContainerInUse{opened.failure};
    case JournaledOpen::Step::OpenFailed:
      return opened.failure;
    case JournaledOpen::Step::JournalFound:
      return JournalRecord{journalPath, JournalRecord::Status::Found, {}, {}};
    case JournaledOpen::Step::Opened:
      break;
  }
  if (chosen.failure) {
    return *chosen.failure;
  }
  if (chosen.error) {
    return SlotListRefusal{chosen.error->message};
  }
  const SlotTable table = chosen.Table();
  const std::uint64_t size = container.Size();
  // Compared at full width, so that a file 4 GiB larger is no match.
  const MapAttempt attempt =
      container.MapOpened([&](std::uint64_t found) { return found == table.ContainerSize(); });
  std::optional<OpenStop> stop;
  const auto refused = [&] { stop = ContainerSizeRefused{path, table.ContainerSize(), size}; };
  if (!MappedOrTold(attempt, refused, [&](const SystemCallFailure& failed) { stop = failed; })) {
    return stop;
  }
  if (!chosen.builtIn) {
    if (const auto refusal =
            CheckSlotListAgainstContainer(chosen.offsets, container.View(), size, chosen.name)) {
      return SlotListRefusal{refusal->message};
    }
  }
  return std::nullopt;
}
