#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "support/TempFolder.h"

// Audio made up for the tests, and what a player would hear of a stream.

// A sample of channel c at frame i, from -1 to 1.
using Signal = std::function<float(std::int64_t frame, int channel)>;

// Two tones, a different one in each channel, with a slow swell: music
// enough for an encoder, easy to compare.
Signal Chord(int rate);

// A WAV file (16-bit PCM) of the signal, made with libsndfile; with a
// sampler loop when loopStart is given.
Bytes WavBytes(int rate, int channels, std::int64_t frames, const Signal& signal,
               std::optional<std::uint32_t> loopStart = std::nullopt);

// The same as FLAC (16-bit).
Bytes FlacBytes(int rate, int channels, std::int64_t frames, const Signal& signal);

// A KOVS stream as the game's tracks are: the signal encoded with
// libvorbisenc, the first 0x100 Ogg bytes masked, the 0x20-byte header
// (unknown bytes 0xC0, 0xC1, …), zeros up to size when it is larger.
Bytes KovsBytes(int rate, int channels, std::int64_t frames, std::int32_t loopStart,
                std::uint64_t size = 0);

// Ogg Vorbis bytes decoded with libvorbisfile.
struct DecodedAudio {
  int rate = 0;
  int channels = 0;
  std::vector<float> samples;  // interleaved
  std::int64_t Frames() const {
    return channels == 0 ? 0 : static_cast<std::int64_t>(samples.size()) / channels;
  }
};
std::optional<DecodedAudio> DecodeOgg(const Bytes& ogg);

// A KOVS stream's Ogg data, unmasked.
Bytes OggOfKovs(const Bytes& kovs);

// How alike two signals are over the frames both have, channel by channel,
// from -1 to 1, after shifting b by up to maxShift frames to line them up.
double Correlation(const DecodedAudio& a, const Signal& b, int channels, int maxShift = 64);
