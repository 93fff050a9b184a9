#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Backup.h"
#include "CommandRecord.h"
#include "JsonDocument.h"
#include "SlotList.h"
#include "trackpatch/ImportEvents.h"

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

using PatchRefusal =
    std::variant<ContainerSizeRefused, SlotListRefusal, RoomLacking, SlotFileMarkerRefused>;

// A name in the folder that looks like a slot file but is not one.
struct IgnoredName {
  std::wstring name;
  std::wstring reason;
};

struct BackupRecord {
  std::wstring path;
  BackupResult result;
  std::uint64_t size = 0;  // the container's, for a backup written
};

// Everything one patch did, filled as it goes; its lines are told from it as
// they happen and its JSON document is drawn from it at the end.
struct PatchRecord : JournaledWriteRecord {
  std::wstring folder;
  std::optional<BackupRecord> backup;
  std::optional<PatchRefusal> refusal;
  std::vector<IgnoredName> ignored;
  // Every slot of the table in slot order, from the start NotReached,
  // each filled in as it is done: a script reads one entry per slot however
  // far the patch came.
  std::vector<SlotResult> slots;
};

// The slot entries, one per slot of a usable table, none reached yet.
void ListSlotsNotReached(PatchRecord& record);

struct PatchTotals {
  std::uint64_t replaced = 0;  // or would be, in a dry run
  std::uint64_t unchanged = 0;
  std::uint64_t notImported = 0;
  std::uint64_t notReached = 0;
  std::vector<std::uint32_t> withoutFile;
};
PatchTotals CountSlots(const std::vector<SlotResult>& slots);

// Whether a slot's file is simply not there, which is no failure.
bool IsMissing(const SlotResult& result);

// Why a slot file was not imported, in words; empty for the others.
std::wstring WhyNotImported(const SlotResult& result);

void to_json(Json& json, const PatchRecord& record);
