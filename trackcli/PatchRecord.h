#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Backup.h"
#include "CommandRecord.h"
#include "JsonDocument.h"
#include "SlotList.h"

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
// they happen and its JSON document is drawn from it at the end. Its slots
// are every slot of the table.
struct PatchRecord : JournaledWriteRecord {
  std::wstring folder;
  std::optional<BackupRecord> backup;
  std::vector<IgnoredName> ignored;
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
PatchTotals CountSlots(const std::vector<SlotEntry>& slots);

// 0 when the patch ran to its end and every slot file was imported.
int PatchExitStatus(const PatchRecord& record);

// Why a slot file was not imported, in words; empty for the others.
std::wstring WhyNotImported(const SlotEntry& entry);

void to_json(Json& json, const PatchRecord& record);
