#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "CommandRecord.h"
#include "SlotList.h"
#include "common/FileSystem.h"
#include "common/MappedContainer.h"
#include "common/SystemCallFailure.h"

// Where the journal of the container the path names is looked for and
// written.
std::wstring JournalPathFor(FileSystem& fileSystem, const std::wstring& path);

// How a journaled write's container was opened: its lock first, so that the
// journal of a run still going is not taken for a cut-off one, then a look
// for a journal beside the file it opened and beside the name given
// (JournalPlaces). A file of several names is not changed: a journal beside
// another of them would not be found.
struct JournaledOpen {
  enum class Step { Opened, InUse, OpenFailed, JournalFound, SeveralNames };
  Step step = Step::Opened;
  SystemCallFailure failure;  // the open's, for InUse and OpenFailed
  std::wstring journalPath;   // the one found, else where this run writes it
  std::uint64_t names = 1;
};
JournaledOpen OpenForJournaledWrite(FileSystem& fileSystem, MappedContainer& container,
                                    const std::wstring& path);

// What stopped the container of a journaled write before it was mapped.
using OpenStop = std::variant<ContainerInUse, SystemCallFailure, JournalRecord, SlotListRefusal,
                              ContainerSizeRefused, RefusedOperand>;

// Patch's and restore's way to the mapped container: opened (its lock
// first), no journal beside it, the chosen slot table usable and of the
// container's size, mapped, and a track list's table checked against what
// the container holds. Nothing once mapped, else what stopped it.
std::optional<OpenStop> OpenAndMapForJournaledWrite(FileSystem& fileSystem,
                                                    MappedContainer& container,
                                                    const std::wstring& path,
                                                    const ChosenSlotTable& chosen,
                                                    std::wstring& journalPath);
