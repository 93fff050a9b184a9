/*
 * Turns the record of one split into its exit status and its JSON document. The smaller to_json
 * overloads shape the nested entries, and the last one gathers them with the totals. The document
 * copies exitStatus from the record, so SplitExitStatus has to be called and its result stored
 * before the record is converted.
 */
#include "SplitRecord.h"

void to_json(Json& json, const ContainerTooLarge& refusal) {
  json = {{"reason", "too-large"}, {"size", refusal.size}};
}

void to_json(Json& json, const TrackListWritten& list) {
  json = {{"file", list.path}, {"tracks", list.tracks}};
}

void to_json(Json& json, const TrackRecord& track) {
  json = {{"number", track.track},
          {"start", track.start},
          {"end", track.end},
          {"size", track.end - track.start},
          {"file", track.path}};
}

void to_json(Json& json, const TrackNotWritten& track) {
  json = {{"number", track.track}, {"file", track.path}, {"removed", track.removed}};
}

// A refused operand or an exception decides by itself, however much was exported; Complete() is
// asked only when there is neither.
int SplitExitStatus(const SplitRecord& record) {
  return !record.refusedOperand && !record.exception && record.exported.Complete() ? kExitSuccess
                                                                                   : kExitFailure;
}

void to_json(Json& json, const SplitRecord& record) {
  const ExportRecord& exported = record.exported;
  // Holds at most one entry, yet stays an array so that the key has the same type on every path.
  Json notWritten = Json::array();
  if (exported.notWritten) {
    notWritten.push_back(*exported.notWritten);
  }
  // A copy, so the refusal and the exception can be listed after the export's own failures while
  // the record stays const.
  Json failures = exported.failures;
  if (record.refusedOperand) {
    failures.push_back(*record.refusedOperand);
  }
  if (record.exception) {
    failures.push_back(*record.exception);
  }
  json = {{"command", "split"},
          {"container", record.container},
          {"folder", record.folder},
          {"journal", OrNull(record.journal)},
          {"list", OrNull(exported.list)},
          {"tracks", exported.tracks},
          {"not_written", notWritten},
          {"refusal", OrNull(exported.refusal)},
          {"failures", failures},
          {"totals",
           {{"tracks_found", exported.tracksFound},
            {"tracks_written", exported.tracks.size()},
            {"bytes_written", exported.BytesWritten()}}},
          {"exit_status", record.exitStatus}};
}
