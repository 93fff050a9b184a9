/*
 * Words each step of a recover run as whole sentences and sends them to the console. The object
 * keeps a reference to the caller's record and copies nothing, so a method tells the state as it
 * stands at the call, and the fields it uses must be filled first. Found speaks about the
 * container as a whole and Judged about one journal; each passes silently over findings it has no
 * sentence for. All text leaves through Out or Error, which add the line end.
 */
#include "RecoverLines.h"

#include "FailureText.h"
#include "TextFormat.h"
#include "common/SystemErrorText.h"

void RecoverLines::Refused(const std::wstring& refusal) { Error(refusal); }

void RecoverLines::InUse(const SystemCallFailure& failure) {
  Error(record_.container + L" is in use by another program (" + FailureLine(failure) +
        L"); nothing was done: run recover again once it has finished");
}

void RecoverLines::Found() {
  const std::wstring& path = record_.container;
  // Needs found to hold a value already: reading an empty optional this way is undefined.
  switch (*record_.found) {
    case RecoverFinding::SeveralNames:
      // A patch through another name left its journal beside that one.
      Error(L"no journal beside " + path + L", but it has " + GroupedNumber(record_.names) +
            L" names (hard links to one file): a journal beside another of them "
            L"cannot be found from here, so recover cannot tell whether it is "
            L"partly patched. Nothing was done; run trackcli recover through the "
            L"name the patch was given");
      break;
    case RecoverFinding::None:
      // The second file name appears only when a journal was also looked for beside the name
      // given, so the answer covers both places searched.
      Out(L"no journal beside " + path +
          (record_.givenJournalPlace.empty() ? L"" : L" or its file " + record_.filePath) +
          L": nothing to recover");
      break;
    case RecoverFinding::NameTooLong:
      // This goes to standard output because it is a settled answer: RecoverExitStatus counts
      // NameTooLong as success, just like None.
      Out(L"no journal can exist beside " + path + L": " + record_.journalPlace +
          L" would be a name too long for its file system " +
          CodeAndDescription(record_.nameCheck) + L"; nothing to recover");
      break;
    default:
      break;
  }
}

void RecoverLines::Judged(const RecoveredJournal& journal) {
  const std::wstring& path = record_.container;
  switch (journal.found) {
    case RecoverFinding::CutOff:
      Out(journal.file + L" was cut off before " + path +
          L" changed: removed; the container is as it was");
      break;
    case RecoverFinding::Damaged:
      // The reason is set in mid-sentence and a full stop follows it, so why should be a phrase
      // without its own closing stop. The same holds for the two cases below.
      Error(journal.file + L" is damaged: " + journal.why +
            L". It cannot be trusted to undo the patch, and " + path +
            L" may be partly patched. Both are left as they are. " + WhatToDo(journal.file));
      break;
    case RecoverFinding::Untrusted:
      Error(journal.file + L" cannot be trusted: " + journal.why +
            L". Nothing was written; both are left as they are. If it is your own patch's "
            L"journal, make it yours and writable by you alone, then run trackcli recover " +
            path + L" again. " + WhatToDo(journal.file));
      break;
    case RecoverFinding::NotThisContainers:
      Error(journal.file + L" does not fit " + path + L" as it is now: " + journal.why +
            L". Both are left as they are. " + WhatToDo(journal.file));
      break;
    case RecoverFinding::Finished:
      Out(L"the patch recorded in " + journal.file + L" had finished: " + path +
          L" is fully patched, nothing was undone; the journal is removed");
      break;
    case RecoverFinding::CannotRemove: {
      // On POSIX systems, removing a file is a right on the folder that holds it, not on the file,
      // so the message names the folder and the permissions needed there.
      const std::wstring folder = FolderOfFile(journal.file);
      Error(L"recover cannot remove " + journal.file + L" once " + path + L" is restored: " +
            folder + L" does not let this user remove it " + CodeAndDescription(journal.removal) +
            L"; it takes write and search permission on " + folder +
            L" (and, if that folder is sticky, owning the journal or the folder)");
      Error(L"recover failed: " + path + L" and its journal are as they were");
      break;
    }
    case RecoverFinding::PutBack:
      // These counts are for this one journal; the totals over several journals are added up only
      // in to_json.
      Out(L"restored " + Counted(journal.ranges, L"range", L"ranges") + L" (" +
          GroupedNumber(journal.bytes) + L" bytes) of " + path + L" from " + journal.file +
          L"; the container is as it was before the patch");
      break;
    default:
      break;
  }
}

void RecoverLines::RemovedPartialBackup() {
  // Call this only once removedPartialBackup is set, since it is dereferenced without a test.
  Out(L"removed " + *record_.removedPartialBackup + L", a backup cut off before it was whole");
}

// The caller must pass partly as true as soon as container bytes may have been written; false
// would tell the user that a changed container is untouched.
void RecoverLines::Failed(const SystemCallFailure& failure, bool partly) {
  Error(FailureLine(failure));
  Error(L"recover failed: " + record_.container +
        (partly ? L" may be partly restored; its journal is kept"
                : L" and its journal are as they were"));
}

void RecoverLines::JournalKept(const SystemCallFailure& failure) {
  Error(FailureLine(failure));
  Error(L"recover incomplete: " + record_.container +
        L" is restored, but its journal is still there; run recover again");
}

std::wstring RecoverLines::WhatToDo(const std::wstring& journal) const {
  const std::wstring& path = record_.container;
  // The parentheses matter: ?: binds more loosely than +, so without them the closing advice would
  // be joined to the second choice only. The advice puts the copy first, so that the journal goes
  // only once the container is whole again.
  return (record_.backup
              ? L"Copy " + *record_.backup + L", the backup made before the patch, over " + path
              : L"If you have a backup of " + path + L", copy it over the container") +
         L", then remove " + journal + L"; or check the container with trackcli split.";
}

void RecoverLines::Out(const std::wstring& text) {
  // With --json the text is dropped, not sent elsewhere. Error has no such test, so its lines
  // still appear beside the document.
  if (!json_) {
    console_.Out(text + L"\n");
  }
}

void RecoverLines::Error(const std::wstring& text) { console_.Error(text + L"\n"); }
