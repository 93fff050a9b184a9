#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "JsonDocument.h"
#include "common/SystemCallFailure.h"

// One stream decoded, or why not: what its line and JSON entry say.
struct DecodedTrack {
  std::optional<std::uint32_t> slot;  // from a container
  std::wstring source;                // the file or "slot N of C"
  std::wstring file;                  // what it was to be written to
  bool written = false;
  int rate = 0;
  int channels = 0;
  std::int64_t samples = 0;
  std::int32_t loopStart = 0;
  std::uint64_t oggSize = 0;
  // What is wrong with the stream, or the failed call that stopped it.
  std::optional<std::wstring> problem;
  std::optional<SystemCallFailure> failure;
};

struct DecodeRecord {
  std::optional<std::wstring> container;
  std::optional<std::wstring> slotTable;
  std::optional<std::wstring> folder;
  bool wav = false;
  std::vector<DecodedTrack> tracks;
  // An operand refused, a failed open or read of the container or list.
  std::vector<SystemCallFailure> failures;
  std::optional<std::wstring> refusal;
  int exitStatus = 0;
};

void to_json(Json& json, const DecodedTrack& track);
void to_json(Json& json, const DecodeRecord& record);
