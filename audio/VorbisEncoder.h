#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

// Where encoded Ogg pages go; false stops the encode (a failed write, or a
// stream already larger than its room).
using OggSink = std::function<bool(std::span<const std::byte> bytes)>;

// libvorbisenc at a VBR quality, page by page into a sink.
class VorbisEncoder {
 public:
  VorbisEncoder();
  ~VorbisEncoder();
  VorbisEncoder(const VorbisEncoder&) = delete;
  VorbisEncoder& operator=(const VorbisEncoder&) = delete;

  // What libvorbisenc refuses about the setting, or nothing; then the three
  // headers are in the sink.
  std::optional<std::wstring> Start(int channels, int rate, float quality, std::uint32_t serial,
                                    const OggSink& sink);
  // frames interleaved frames; false when the sink stopped it.
  bool Encode(const float* interleaved, std::size_t frames, const OggSink& sink);
  // The end of the stream: the last pages.
  bool Finish(const OggSink& sink);

 private:
  bool Drain(const OggSink& sink, bool flushAll);
  struct State;
  std::unique_ptr<State> state_;
};

// The average bitrate libvorbisenc's own tables give a quality, in bits per
// second; nothing where it has no setting for the rate and channels.
std::optional<long> NominalBitrate(int channels, int rate, float quality);
