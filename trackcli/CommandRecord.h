#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "JsonDocument.h"
#include "SlotEntry.h"
#include "SlotList.h"
#include "common/SystemCallFailure.h"
#include "trackpatch/ImportEvents.h"

// The pieces the records of the commands share, and their JSON.

// An operand found wrong before anything was done.
struct RefusedOperand {
  std::wstring message;
};

// A library's exception, as the exception display shows it.
struct ExceptionText {
  std::wstring text;
};

// What went wrong that stopped or spoiled a command.
using CommandFailure = std::variant<SystemCallFailure, RefusedOperand, ExceptionText>;

// Another program holds the container: its open failed for that.
struct ContainerInUse {
  SystemCallFailure failure;
};

// The track list given as the slot table does not fit the container.
struct SlotListRefusal {
  std::wstring message;
};

// The journal beside the container: found there (an earlier run was cut
// off), or this run's own that failed, or one that cannot be made there (its
// name too long, its folder taking no new file), found before anything was
// written. A failed write whose removal failed too keeps both, the cause
// first.
struct JournalRecord {
  enum class Status { Found, Failed, CannotBeMade };
  std::wstring path;
  Status status = Status::Found;
  std::optional<SystemCallFailure> failure;
  std::optional<SystemCallFailure> removalFailure;
};

// How a journaled write ended, beside what each slot's outcome tells.
enum class WriteEnd {
  Ran,               // to its end; the slots tell the rest
  StoppedUnchanged,  // before anything in the container changed
  LeftForRecover,    // changes began and could not be completed or flushed
  JournalLeftOver,   // written and flushed, but its journal is still there
  // Written and flushed into the file opened, whose name another program
  // gave to another file meanwhile (or took away): the journal is kept.
  NameLeadsElsewhere,
};

// A dry run found too little room for what the patch would write.
struct RoomLacking {
  std::wstring folder;
  std::uint64_t journalBytes = 0;
  std::uint64_t backupBytes = 0;
  std::uint64_t freeBytes = 0;
};

// With a track list as the table, a slot file that would change the
// container's own track list: the list could then never undo the patch.
struct SlotFileMarkerRefused {
  std::uint32_t slot = 0;
  std::wstring path;
  bool missingAtStart = false;  // else a second marker at offset
  std::uint64_t offset = 0;     // in the file
  std::uint64_t containerOffset = 0;
};

// The backup restore reads is of another size than the container.
struct BackupSizeDiffers {
  std::uint64_t containerSize = 0;
  std::uint64_t backupSize = 0;
};

// The backup differs from the container before the first slot.
struct BackupDiffersOutside {
  std::uint64_t offset = 0;
};

// Why a patch or a restore refused to write anything.
using WriteRefusal = std::variant<ContainerSizeRefused, SlotListRefusal, RoomLacking,
                                  SlotFileMarkerRefused, BackupSizeDiffers, BackupDiffersOutside>;

// What patch and restore record alike; each command's record adds its own.
struct JournaledWriteRecord {
  std::wstring container;
  bool dryRun = false;
  ChosenSlotTable table;
  std::optional<JournalRecord> journal;
  std::optional<WriteRefusal> refusal;
  // One entry per slot the command concerns, in slot order, from the start
  // NotReached, each filled in place: a script reads one entry per slot
  // however far the command came.
  std::vector<SlotEntry> slots;
  std::vector<CommandFailure> failures;
  bool flushed = false;  // changes were written and flushed
  bool inUse = false;    // another program held the container: nothing was done
  WriteEnd end = WriteEnd::StoppedUnchanged;
  int exitStatus = 1;
};

// The run left its own journal beside the container, for recover to settle:
// changes began and could not be completed or flushed, or the journal of a
// finished write could not be removed.
bool LeftForRecover(const JournaledWriteRecord& record);

// "built-in" or the list's path.
Json SlotTableJson(const ChosenSlotTable& table);

void to_json(Json& json, const RefusedOperand& refused);
void to_json(Json& json, const ExceptionText& exception);
void to_json(Json& json, const CommandFailure& failure);
void to_json(Json& json, const JournalRecord& journal);
void to_json(Json& json, const ContainerSizeRefused& refusal);
void to_json(Json& json, const SlotListRefusal& refusal);
void to_json(Json& json, const WriteRefusal& refusal);

// A std::optional as its value, or null.
template <typename T>
Json OrNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}
