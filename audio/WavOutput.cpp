/*
 * Writes float samples as a WAV file through libsndfile, whose file operations WavCalls redirects
 * to the caller's PlacedWriter. Open, Write and Close drive the library, which calls back into the
 * same object and moves position_ and length_. Once failed_ is set it stays set, so later results
 * are false too. Write and Close need a handle from a successful Open.
 */
#include "WavOutput.h"

#include <sndfile.h>

#include <cstdio>

struct WavCalls {
  static WavOutput& Of(void* user) { return *static_cast<WavOutput*>(user); }

  static sf_count_t Length(void* user) { return static_cast<sf_count_t>(Of(user).length_); }

  static sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    WavOutput& out = Of(user);
    const auto base = static_cast<sf_count_t>(whence == SEEK_SET   ? 0
                                              : whence == SEEK_CUR ? out.position_
                                                                   : out.length_);
    if (base + offset < 0) {
      return -1;
    }
    // Seeking only moves the offset that the next write passes to the writer.
    out.position_ = static_cast<std::uint64_t>(base + offset);
    return static_cast<sf_count_t>(out.position_);
  }

  // Nothing written is read back.
  static sf_count_t Read(void* /*data*/, sf_count_t /*size*/, void* /*user*/) { return 0; }

  static sf_count_t Write(const void* data, sf_count_t size, void* user) {
    WavOutput& out = Of(user);
    // After one failure the writer is not called again; the zero returned tells libsndfile that
    // nothing was written.
    if (out.failed_ || !out.writer_(out.position_, std::span(static_cast<const std::byte*>(data),
                                                             static_cast<std::size_t>(size)))) {
      out.failed_ = true;
      return 0;
    }
    out.position_ += static_cast<std::uint64_t>(size);
    // Rewriting 44 header bytes at offset 0 of a 1000-byte file leaves position_ at 44 and length_
    // at 1000.
    if (out.position_ > out.length_) {
      out.length_ = out.position_;
    }
    return size;
  }

  static sf_count_t Tell(void* user) { return static_cast<sf_count_t>(Of(user).position_); }
};

namespace {

SF_VIRTUAL_IO kWavCalls{WavCalls::Length, WavCalls::Seek, WavCalls::Read, WavCalls::Write,
                        WavCalls::Tell};

}  // namespace

WavOutput::~WavOutput() {
  // Reached with a handle when Close was not called. Closing can still call the writer, so
  // whatever it refers to must be alive here.
  if (file_ != nullptr) {
    sf_close(file_);
  }
}

bool WavOutput::Open(int channels, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  file_ = sf_open_virtual(&kWavCalls, SFM_WRITE, &info, this);
  channels_ = channels;
  if (file_ != nullptr) {
    // Clipped rather than wrapped where the decoder overshoots full scale.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  }
  return file_ != nullptr && !failed_;
}

bool WavOutput::Write(float* const* channels, std::size_t frames) {
  const auto count = static_cast<std::size_t>(channels_);
  interleaved_.resize(frames * count);
  for (std::size_t i = 0; i < frames; ++i) {
    for (std::size_t c = 0; c < count; ++c) {
      // In stereo, frame 2 of channel 1 goes to index 2 * 2 + 1 = 5.
      interleaved_[i * count + c] = channels[c][i];
    }
  }
  return sf_writef_float(file_, interleaved_.data(), static_cast<sf_count_t>(frames)) ==
             static_cast<sf_count_t>(frames) &&
         !failed_;
}

bool WavOutput::Close() {
  const int closed = sf_close(file_);
  // Cleared whatever the result, so the destructor does not close the handle twice.
  file_ = nullptr;
  return closed == 0 && !failed_;
}
