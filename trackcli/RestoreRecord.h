#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CommandRecord.h"
#include "JsonDocument.h"
#include "SlotList.h"

// Everything one restore did, filled as it goes; its lines are told from it
// as they happen and its JSON document is drawn from it at the end. Its
// slots are those asked for.
struct RestoreRecord : JournaledWriteRecord {
  std::wstring backup;  // the file restored from
  // The slots asked for, in slot order, each once.
  std::vector<std::uint32_t> asked;
};

// The slot entries, one per slot asked for, none reached yet.
void ListSlotsNotReached(RestoreRecord& record);

// How many of the record's slots came to that outcome.
std::uint64_t CountOf(const RestoreRecord& record, SlotState outcome);

// 0 when the restore ran to its end.
int RestoreExitStatus(const RestoreRecord& record);

void to_json(Json& json, const RestoreRecord& record);
