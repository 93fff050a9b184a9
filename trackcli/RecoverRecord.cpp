/*
 * Draws a finished recover's exit status and JSON document from its record. FindingName gives a
 * finding its word in the document, and Settled decides whether it counts as success. The document
 * copies exitStatus from the record instead of working it out, so the result of RecoverExitStatus
 * must be stored there before the conversion; until then the field holds its default of 1.
 */
#include "RecoverRecord.h"

#include "ExitStatus.h"

namespace {

const char* FindingName(RecoverFinding found) {
  switch (found) {
    case RecoverFinding::None:
      return "none";
    case RecoverFinding::CutOff:
      return "cut-off";
    case RecoverFinding::Complete:
      return "complete";
    case RecoverFinding::PartlyPutBack:
      return "partly-put-back";
    case RecoverFinding::PutBack:
      return "put-back";
    case RecoverFinding::Finished:
      return "finished";
    case RecoverFinding::Damaged:
    // A value of its own would be another schema version; why tells them apart.
    case RecoverFinding::Untrusted:
      return "damaged";
    case RecoverFinding::NotThisContainers:
      return "not-this-container";
    case RecoverFinding::InUse:
      return "in-use";
    case RecoverFinding::SeveralNames:
      return "several-names";
    case RecoverFinding::NameTooLong:
      return "name-too-long";
    case RecoverFinding::CannotRemove:
      return "cannot-remove";
  }
  // Reached only by a value outside the enumeration, as each enumerator returns above. With no
  // default label, a compiler can warn when a new finding has no name.
  return "";
}

// A finding not listed here counts as a failure, so a new enumerator gives exit status 1 until it
// is added.
bool Settled(RecoverFinding found) {
  switch (found) {
    case RecoverFinding::None:
    case RecoverFinding::CutOff:
    case RecoverFinding::PutBack:
    case RecoverFinding::Finished:
    case RecoverFinding::NameTooLong:
      return true;
    default:
      return false;
  }
}

}  // namespace

int RecoverExitStatus(const RecoverRecord& record) {
  if (!record.failures.empty() || !record.found || !Settled(*record.found)) {
    return kExitFailure;
  }
  // The record's found holds only the last journal's finding, so each journal is tested too: a
  // Damaged one followed by one PutBack leaves found as PutBack, yet the status must be a failure.
  for (const RecoveredJournal& journal : record.journals) {
    if (!Settled(journal.found)) {
      return kExitFailure;
    }
  }
  return kExitSuccess;
}

void to_json(Json& json, const RecoverRecord& record) {
  // Started as an array so that a run without journals gives an empty list.
  Json journals = Json::array();
  std::uint64_t ranges = 0;
  std::uint64_t bytes = 0;
  for (const RecoveredJournal& journal : record.journals) {
    journals.push_back({{"file", journal.file},
                        {"found", FindingName(journal.found)},
                        {"why", journal.why.empty() ? Json(nullptr) : Json(journal.why)},
                        {"ranges_put_back", journal.ranges},
                        {"bytes_put_back", journal.bytes}});
    // Two journals that put back 2 ranges of 100 bytes in all and 1 range of 50 bytes give totals
    // of 3 and 150.
    ranges += journal.ranges;
    bytes += journal.bytes;
  }
  json = {{"command", "recover"},
          {"container", record.container},
          {"journal_places",
           {{"file", record.journalPlace.empty() ? Json(nullptr) : Json(record.journalPlace)},
            {"given",
             record.givenJournalPlace.empty() ? Json(nullptr) : Json(record.givenJournalPlace)}}},
          {"names", record.names},
          {"found", record.found ? Json(FindingName(*record.found)) : Json(nullptr)},
          {"journals", journals},
          {"removed_partial_backup",
           record.removedPartialBackup ? Json(*record.removedPartialBackup) : Json(nullptr)},
          {"ranges_put_back", ranges},
          {"bytes_put_back", bytes},
          {"failures", record.failures},
          {"exit_status", record.exitStatus}};
}
