/*
 * Opens a container for a journaled write and reports, as a value, the first thing that stands in
 * the way. OpenForJournaledWrite opens it, locates its journal places and sorts the outcome into a
 * step; OpenAndMapForJournaledWrite turns that step into an OpenStop, or goes on to the journal's
 * name, the slot table and the mapping. The order matters: journals are looked for only once the
 * container is open, and its bytes are viewed only once it is mapped.
 */
#include "JournaledOpen.h"

#include "Journal.h"
#include "JournalPlaces.h"
#include "common/SystemError.h"
#include "common/SystemErrorText.h"

std::wstring JournalPathFor(FileSystem& fileSystem, const std::wstring& path) {
  std::wstring real;
  // When the links cannot be resolved, the path as given is used, and real is ignored.
  return JournalPath(fileSystem.ResolveLinks(path, real).Failed() ? path : real);
}

JournaledOpen OpenForJournaledWrite(FileSystem& fileSystem, MappedContainer& container,
                                    const std::wstring& path) {
  JournaledOpen open;
  // Provisional, so that an open that fails still returns a journal path; the located place
  // replaces it below.
  open.journalPath = JournalPath(path);
  if (const SystemCallResult opened = container.Open(path); opened.Failed()) {
    open.step =
        IsInUse(opened.ErrorCode()) ? JournaledOpen::Step::InUse : JournaledOpen::Step::OpenFailed;
    open.failure = {kFileOpenError, path, opened.ErrorCode()};
    return open;
  }
  // Known by what was opened, not by the name given.
  JournalPlaces places;
  if (const auto failure = LocateJournals(fileSystem, container.File(), path, places)) {
    open.step = JournaledOpen::Step::OpenFailed;
    open.failure = *failure;
    return open;
  }
  open.journalPath = places.journalPath;
  open.names = places.names;
  // A journal found outranks the several names: with both, the step is JournalFound. Only the
  // first one found is passed on.
  if (const FoundJournals found = FindJournals(fileSystem, places); found.first) {
    open.step = JournaledOpen::Step::JournalFound;
    open.journalPath = *found.first;
  } else if (places.names > 1) {
    open.step = JournaledOpen::Step::SeveralNames;
  }
  return open;
}

std::optional<OpenStop> OpenAndMapForJournaledWrite(FileSystem& fileSystem,
                                                    MappedContainer& container,
                                                    const std::wstring& path,
                                                    const ChosenSlotTable& chosen,
                                                    std::wstring& journalPath) {
  const JournaledOpen opened = OpenForJournaledWrite(fileSystem, container, path);
  // Set before any return, so the caller has the path even when the run is stopped.
  journalPath = opened.journalPath;
  switch (opened.step) {
    case JournaledOpen::Step::InUse:
      return ContainerInUse{opened.failure};
    case JournaledOpen::Step::OpenFailed:
      return opened.failure;
    case JournaledOpen::Step::JournalFound:
      return JournalRecord{journalPath, JournalRecord::Status::Found, {}, {}};
    case JournaledOpen::Step::SeveralNames:
      return RefusedOperand{SeveralNamesRefusal(path, opened.names)};
    case JournaledOpen::Step::Opened:
      break;
  }
  // A container whose journal's name is too long can never be written
  // safely: said before anything is.
  if (const SystemCallResult fits = fileSystem.CheckNameFits(journalPath); fits.Failed()) {
    return JournalRecord{journalPath,
                         JournalRecord::Status::CannotBeMade,
                         SystemCallFailure{kFileCreateError, journalPath, fits.ErrorCode()},
                         {}};
  }
  // Both must be ruled out before Table() is asked for below.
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
  // Tells the size wanted beside the size taken before the mapping.
  const auto refused = [&] { stop = ContainerSizeRefused{path, table.ContainerSize(), size}; };
  if (!MappedOrTold(attempt, refused, [&](const SystemCallFailure& failed) { stop = failed; })) {
    return stop;
  }
  // The check reads the container through its view, so it has to follow the mapping; a built-in
  // table skips it.
  if (!chosen.builtIn) {
    if (const auto refusal =
            CheckSlotListAgainstContainer(chosen.offsets, container.View(), size, chosen.name)) {
      return SlotListRefusal{refusal->message};
    }
  }
  return std::nullopt;
}
