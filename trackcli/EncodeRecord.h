#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "JsonDocument.h"
#include "common/SystemCallFailure.h"

// What the longest input that fits would be, for a stream that cannot fit
// even at the lowest quality.
struct WouldFit {
  double seconds = 0;      // at the track's rate and channels
  double monoSeconds = 0;  // in mono
  int lowerRate = 0;
  double lowerRateSeconds = 0;
};

// One input encoded for a slot, or why not: what its line and JSON entry say.
struct EncodedTrack {
  std::wstring input;
  std::wstring file;
  std::optional<std::uint32_t> slot;
  std::wstring replaced;  // "slot 12" or the --like track
  std::uint64_t slotSize = 0;
  bool written = false;
  float quality = 0;
  std::uint64_t streamSize = 0;  // header and Ogg data
  std::uint64_t fileSize = 0;    // with the padding
  std::uint64_t bitrate = 0;     // bits per second
  int encodes = 0;
  int rate = 0;
  int channels = 0;
  std::int64_t samples = 0;
  std::int64_t loopStart = 0;
  std::vector<std::wstring> warnings;
  std::optional<std::wstring> problem;
  std::optional<SystemCallFailure> failure;
  std::optional<WouldFit> wouldFit;
  // A loop start outside the stream: the command line is wrong.
  std::optional<std::wstring> usageProblem;
};

struct EncodeRecord {
  std::optional<std::wstring> container;
  std::optional<std::wstring> slotTable;
  std::optional<std::wstring> folder;
  std::vector<EncodedTrack> tracks;
  std::vector<SystemCallFailure> failures;
  std::optional<std::wstring> refusal;
  int exitStatus = 0;
};

void to_json(Json& json, const EncodedTrack& track);
void to_json(Json& json, const EncodeRecord& record);
