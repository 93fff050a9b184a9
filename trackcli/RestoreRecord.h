#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CommandRecord.h"
#include "JsonDocument.h"
#include "SlotList.h"

enum class RestoreOutcome {
  Unchanged,          // already as in the backup: not written
  Differs,            // a dry run's: it would be restored
  Restored,           // copied back
  WriteFailed,        // the copy failed part way: failure says why
  ChangedAfterCheck,  // the backup's bytes changed after the journal read them
  NotReached,         // asked for, but the restore stopped before it
};

struct SlotRestore {
  std::uint32_t slot = 0;
  std::uint32_t slotSize = 0;
  std::uint64_t differingBytes = 0;
  RestoreOutcome outcome = RestoreOutcome::Unchanged;
  std::optional<SystemCallFailure> failure;
};

// The backup is of another size than the container.
struct BackupSizeDiffers {
  std::uint64_t containerSize = 0;
  std::uint64_t backupSize = 0;
};

// The backup differs from the container before the first slot.
struct BackupDiffersOutside {
  std::uint64_t offset = 0;
};

using RestoreRefusal =
    std::variant<ContainerSizeRefused, SlotListRefusal, BackupSizeDiffers, BackupDiffersOutside>;

// Everything one restore did, filled as it goes; its lines are told from it
// as they happen and its JSON document is drawn from it at the end.
struct RestoreRecord : JournaledWriteRecord {
  std::wstring backup;  // the file restored from
  // The slots asked for, in slot order, each once.
  std::vector<std::uint32_t> asked;
  std::optional<RestoreRefusal> refusal;
  // Every slot asked for in slot order, from the start NotReached, each
  // filled in as it is done.
  std::vector<SlotRestore> slots;
};

// The slot entries, one per slot asked for, none reached yet.
void ListSlotsNotReached(RestoreRecord& record);

void to_json(Json& json, const RestoreRecord& record);
