#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/SystemCallFailure.h"

// What became of one slot in a patch or a restore (the windows keep their
// own SlotOutcome). Each record holds one
// entry per slot it concerns, from the start NotReached, filled in place.
enum class SlotState {
  NotReached,      // the command stopped before it came to this slot, or wrote it
  Unchanged,       // the slot already holds what would be written: not written
  WouldBeWritten,  // a dry run's: it would be written
  Written,         // written into the container
  WriteFailed,     // the write failed part way: failure says why
  Changed,         // the new bytes changed after they were checked: nothing more written
  // Patch's reasons for leaving a slot file out.
  NoFile,      // no file for the slot, which is no failure
  Unreadable,  // it cannot be opened or read: failure says why
  TooLarge,    // larger than the slot
  Empty,       // 0 bytes
};

struct SlotEntry {
  std::uint32_t slot = 0;
  std::uint32_t slotSize = 0;
  SlotState outcome = SlotState::NotReached;
  // Patch's: the slot file, once it is looked at, and its size once open.
  std::wstring file;
  std::optional<std::uint64_t> fileSize;
  // Restore's: how many bytes of the slot differ from the backup.
  std::uint64_t differingBytes = 0;
  std::optional<SystemCallFailure> failure;
};

// The outcome's word in the JSON documents; `written` is the command's word
// for a slot written ("replaced", "restored").
std::string OutcomeName(SlotState outcome, const std::string& written);
