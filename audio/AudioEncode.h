#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "FileWindow.h"
#include "VorbisEncoder.h"

// The input's rate, channels and length as it says them, and its loop
// start where it carries one (a LOOPSTART comment, a sampler loop).
struct InputAudio {
  int rate = 0;
  int channels = 0;
  std::int64_t frames = 0;
  std::wstring format;
  std::optional<std::int64_t> loopStart;
};

// What is wrong with the input as audio, or nothing with audio filled in.
std::optional<std::wstring> ProbeInput(FileWindow& window, InputAudio& audio);

struct EncodeSetting {
  int rate = 0;
  int channels = 0;
  float quality = 0;
  std::uint32_t serial = 0;
};

struct EncodeOutcome {
  // The input turned out damaged or cut short: why.
  std::optional<std::wstring> problem;
  // The sink stopped the encode.
  bool stopped = false;
  // Frames read from the input, and given to the encoder at its rate.
  std::int64_t inputFrames = 0;
  std::int64_t outputFrames = 0;
};

// Frames of the input at another rate, as the encode gives them.
std::int64_t FramesAtRate(std::int64_t frames, int from, int to);

// Streams the input (read from its start) through channel mixing and
// libsoxr's resampler into libvorbisenc, holding only a few blocks: the
// output has exactly FramesAtRate(input frames) frames.
EncodeOutcome EncodeAudio(FileWindow& window, const EncodeSetting& setting, const OggSink& sink);
