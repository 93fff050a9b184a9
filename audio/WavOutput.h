#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

struct sf_private_tag;

// Where a file's bytes go, at their offsets; false when the write failed.
using PlacedWriter = std::function<bool(std::uint64_t offset, std::span<const std::byte> bytes)>;

// A 16-bit PCM WAV file written with libsndfile through a PlacedWriter, a
// block of samples at a time; its sizes are put in the header on Close.
class WavOutput {
 public:
  explicit WavOutput(PlacedWriter writer) : writer_(std::move(writer)) {}
  ~WavOutput();
  WavOutput(const WavOutput&) = delete;
  WavOutput& operator=(const WavOutput&) = delete;

  bool Open(int channels, int rate);
  // frames samples of each channel, one array a channel.
  bool Write(float* const* channels, std::size_t frames);
  bool Close();

 private:
  friend struct WavCalls;
  PlacedWriter writer_;
  sf_private_tag* file_ = nullptr;
  std::uint64_t position_ = 0;
  std::uint64_t length_ = 0;
  bool failed_ = false;
  int channels_ = 0;
  std::vector<float> interleaved_;
};
