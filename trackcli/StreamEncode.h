#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "EncodeRecord.h"
#include "audio/KovsStream.h"
#include "common/FileSystem.h"

// The track a new stream replaces: its room, its rate and channels (from its
// Ogg identification header) and the header fields carried over.
struct ReplacedTrack {
  std::wstring name;  // "slot 12" or the track's path
  std::optional<std::uint32_t> slot;
  std::uint64_t slotSize = 0;
  int rate = 0;
  int channels = 0;
  KovsHeader header;
};

// Where the loop starts, as the line gave it: seconds, or samples of the
// input.
struct LoopStartGiven {
  std::wstring text;
  std::optional<double> seconds;
  std::int64_t samples = 0;
};

struct EncodeRequest {
  std::wstring input;
  std::wstring output;
  ReplacedTrack track;
  std::optional<float> quality;
  std::optional<int> rate;
  std::optional<int> channels;
  std::optional<LoopStartGiven> loopStart;
  bool pad = true;
  // Candidate encodes run side by side.
  unsigned sideBySide = 1;
};

// The input encoded for the track: fitted (or at the quality asked),
// wrapped, padded, decoded again and checked, then renamed into place;
// nothing is left of it otherwise.
EncodedTrack EncodeTrack(FileSystem& fileSystem, const EncodeRequest& request);
