/*
 * Turns the record of an encode run into its JSON document. The conversion of EncodeRecord uses
 * the one of EncodedTrack for each entry of its tracks, then adds the failures and totals.
 */
#include "EncodeRecord.h"

#include <cmath>

namespace {

// Keeps the key in the document with null when there is no text, so readers need not test for it.
Json OrNullText(const std::optional<std::wstring>& text) {
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace

void to_json(Json& json, const EncodedTrack& track) {
  json = {{"input", track.input},
          {"file", track.file},
          {"slot", track.slot ? Json(*track.slot) : Json(nullptr)},
          {"replaced", track.replaced},
          {"slot_size", track.slotSize},
          {"written", track.written}};
  // These figures exist only for a written track; otherwise their keys are absent, not zero.
  if (track.written) {
    // Widening a float shows its error: 0.4 would come out as 0.4000000059604645. Three decimals
    // bring back 0.4.
    json["quality"] = std::round(static_cast<double>(track.quality) * 1000.0) / 1000.0;
    json["bitrate"] = track.bitrate;
    json["stream_size"] = track.streamSize;
    json["file_size"] = track.fileSize;
    json["encodes"] = track.encodes;
    json["rate"] = track.rate;
    json["channels"] = track.channels;
    json["samples"] = track.samples;
    json["loop_start"] = track.loopStart;
  }
  json["warnings"] = track.warnings;
  if (track.problem) {
    json["problem"] = *track.problem;
  }
  if (track.failure) {
    json["failure"] = *track.failure;
  }
  if (track.wouldFit) {
    json["would_fit"] = {{"seconds", track.wouldFit->seconds},
                         {"mono_seconds", track.wouldFit->monoSeconds},
                         {"lower_rate", track.wouldFit->lowerRate},
                         {"lower_rate_seconds", track.wouldFit->lowerRateSeconds}};
  }
}

void to_json(Json& json, const EncodeRecord& record) {
  std::size_t written = 0;
  for (const EncodedTrack& track : record.tracks) {
    written += track.written ? 1 : 0;
  }
  Json failures = record.failures;
  // A refusal has no system call behind it, so it joins the failures under the operation "check".
  if (record.refusal) {
    failures.push_back({{"operation", "check"}, {"message", *record.refusal}});
  }
  json = {{"command", "encode"},
          {"container", OrNullText(record.container)},
          {"slot_table", OrNullText(record.slotTable)},
          {"folder", OrNullText(record.folder)},
          {"tracks", record.tracks},
          {"failures", failures},
          {"totals", {{"written", written}, {"not_written", record.tracks.size() - written}}},
          {"exit_status", record.exitStatus}};
}
