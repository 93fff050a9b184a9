/*
 * Builds the JSON of the decode command, one entry per track inside one record. The totals are
 * counted from the tracks' written flags, and a track's own problem or failure stays in its entry
 * instead of joining the record's failures.
 */
#include "DecodeRecord.h"

void to_json(Json& json, const DecodedTrack& track) {
  json = {{"slot", track.slot ? Json(*track.slot) : Json(nullptr)},
          {"source", track.source},
          {"file", track.file},
          {"written", track.written}};
  // A rate of 0 means the stream was never opened as Vorbis, so its facts are left out, which also
  // keeps the division from dividing by 0.
  if (track.rate != 0) {
    json["rate"] = track.rate;
    json["channels"] = track.channels;
    json["samples"] = track.samples;
    // The cast keeps the fraction: 66150 samples at 44100 give 1.5.
    json["seconds"] = static_cast<double>(track.samples) / track.rate;
    json["loop_start"] = track.loopStart;
    json["ogg_size"] = track.oggSize;
  }
  if (track.problem) {
    json["problem"] = *track.problem;
  }
  if (track.failure) {
    json["failure"] = *track.failure;
  }
}

void to_json(Json& json, const DecodeRecord& record) {
  std::size_t written = 0;
  for (const DecodedTrack& track : record.tracks) {
    written += track.written ? 1 : 0;
  }
  Json failures = record.failures;
  // The refusal joins the failures as a "check" entry, so a script finds both in one list.
  if (record.refusal) {
    failures.push_back({{"operation", "check"}, {"message", *record.refusal}});
  }
  json = {{"command", "decode"},
          {"container", record.container ? Json(*record.container) : Json(nullptr)},
          {"slot_table", record.slotTable ? Json(*record.slotTable) : Json(nullptr)},
          {"folder", record.folder ? Json(*record.folder) : Json(nullptr)},
          {"wav", record.wav},
          {"tracks", record.tracks},
          {"failures", failures},
          {"totals", {{"decoded", written}, {"not_decoded", record.tracks.size() - written}}},
          {"exit_status", record.exitStatus}};
}
