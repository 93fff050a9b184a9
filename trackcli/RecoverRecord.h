#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CommandRecord.h"
#include "JsonDocument.h"
#include "common/SystemCallFailure.h"

// What recover found, for the container or for one journal beside it.
enum class RecoverFinding {
  None,               // no journal: nothing to recover
  CutOff,             // never marked complete: removed, the container as it was
  Complete,           // complete, but putting it back did not begin
  PartlyPutBack,      // putting the original bytes back began and failed
  PutBack,            // the original bytes are back and on the disk
  Finished,           // the patch had finished: only its journal went
  Damaged,            // cannot be trusted: both kept
  Untrusted,          // another user may have written it: not read, both kept
  NotThisContainers,  // does not fit the container as it is now: both kept
  InUse,              // another program holds the container
  SeveralNames,       // no journal here, but one beside another name cannot be seen
  NameTooLong,        // no journal can exist: its name would be too long
  CannotRemove,       // its folder would not let it go once put back: nothing done
};

// One journal recover judged.
struct RecoveredJournal {
  std::wstring file;
  RecoverFinding found = RecoverFinding::Complete;
  std::wstring why;  // for Damaged, Untrusted and NotThisContainers
  std::uint64_t ranges = 0;
  std::uint64_t bytes = 0;  // put back
  // For CannotRemove: why the folder would not let it go.
  SystemErrorCode removal = 0;
};

// Everything one recover did, filled as it goes; its lines are told from it
// as they happen, and its exit status and JSON document are drawn from it at
// the end.
struct RecoverRecord {
  std::wstring container;
  std::wstring filePath;  // the file's own name, when another name was given
  // Where a journal is looked for: beside the file's own name, and beside
  // the name given when that is another place.
  std::wstring journalPlace;
  std::wstring givenJournalPlace;
  std::uint64_t names = 1;
  // The answer: the last journal's finding, or the container's; none when a
  // failure came first.
  std::optional<RecoverFinding> found;
  // For NameTooLong: the file system's answer.
  SystemErrorCode nameCheck = 0;
  std::optional<std::wstring> removedPartialBackup;
  std::vector<RecoveredJournal> journals;
  std::vector<CommandFailure> failures;
  // For Damaged and NotThisContainers: the backup a patch made, if there.
  std::optional<std::wstring> backup;
  int exitStatus = 1;
};

// 0 when recover found something it could settle and nothing failed, else 1.
int RecoverExitStatus(const RecoverRecord& record);

void to_json(Json& json, const RecoverRecord& record);
