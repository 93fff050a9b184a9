/*
 * Turns one audio input into a Vorbis stream: blocks of floats are read, mixed to the output's
 * channels, resampled if the rates differ, and passed through a short hold-back buffer into the
 * encoder. Mixing comes before resampling, so everything after it works in the output's channel
 * count. Errors in the input travel as text and a sink's refusal as a flag, and either one ends
 * the encode at once. The final length is settled only after the resampler has been drained,
 * because the hold-back buffer must have the last frames before it can trim or pad them.
 */
#include "AudioEncode.h"

#include <soxr.h>

#include <algorithm>
#include <vector>

#include "SoundInput.h"
#include "common/Utf8.h"

namespace {

constexpr std::int64_t kBlockFrames = 4096;
// More than the resampler's rounding can add or take at the end.
constexpr std::size_t kHeldBackFrames = 1024;

// The input's channels as the output's: mono doubled, stereo averaged.
void MixChannels(const float* in, int inChannels, float* out, int outChannels, std::size_t frames) {
  if (inChannels == outChannels) {
    std::copy_n(in, frames * static_cast<std::size_t>(inChannels), out);
  } else if (inChannels == 1) {
    for (std::size_t i = 0; i < frames; ++i) {
      for (int c = 0; c < outChannels; ++c) {
        out[i * static_cast<std::size_t>(outChannels) + static_cast<std::size_t>(c)] = in[i];
      }
    }
  } else {
    // Writes a single sample per frame, so this branch serves a mono output. A stereo frame of 0.5
    // and -0.1 becomes 0.2.
    for (std::size_t i = 0; i < frames; ++i) {
      float sum = 0;
      for (int c = 0; c < inChannels; ++c) {
        sum += in[i * static_cast<std::size_t>(inChannels) + static_cast<std::size_t>(c)];
      }
      out[i] = sum / static_cast<float>(inChannels);
    }
  }
}

// Frees the soxr handle on every way out of EncodeAudio. A null handle means that the rates match
// and no resampling is done.
struct Resampler {
  soxr_t soxr = nullptr;
  ~Resampler() {
    if (soxr != nullptr) {
      soxr_delete(soxr);
    }
  }
};

// The encoder's input, kept back by a few frames so that the count can be
// made exact once the input ends.
class ExactFrames {
 public:
  ExactFrames(VorbisEncoder& encoder, int channels, const OggSink& sink)
      : encoder_(encoder), channels_(static_cast<std::size_t>(channels)), sink_(sink) {}

  bool Add(const float* frames, std::size_t count) {
    held_.insert(held_.end(), frames, frames + count * channels_);
    const std::size_t heldFrames = held_.size() / channels_;
    // Waiting for twice the hold-back keeps tiny pieces from the encoder and leaves just 1024
    // frames to move to the front. A first block of 4096 frames sends 3072 on and keeps 1024; the
    // next makes 5120 and sends 4096.
    if (heldFrames <= 2 * kHeldBackFrames) {
      return true;
    }
    const std::size_t out = heldFrames - kHeldBackFrames;
    const bool kept = encoder_.Encode(held_.data(), out, sink_);
    given_ += static_cast<std::int64_t>(out);
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(out * channels_));
    return kept;
  }

  // Silence added or the surplus dropped, so that total frames reach the
  // encoder.
  bool End(std::int64_t total) {
    // Frames already encoded cannot be taken back, so only the held ones are adjusted. With a
    // total of 10000 and 9000 given, 1000 are wanted: 1024 held lose their last 24, while 990 held
    // gain 10 silent ones. The clamp keeps the size from going negative.
    const std::int64_t wanted = std::max<std::int64_t>(0, total - given_);
    held_.resize(static_cast<std::size_t>(wanted) * channels_, 0.0f);
    if (wanted > 0 && !encoder_.Encode(held_.data(), static_cast<std::size_t>(wanted), sink_)) {
      return false;
    }
    given_ += wanted;
    // Reached even when no frames were wanted, since the encoder must still close its stream.
    return encoder_.Finish(sink_);
  }

  std::int64_t Given() const { return given_; }

 private:
  VorbisEncoder& encoder_;
  std::size_t channels_;
  const OggSink& sink_;
  std::vector<float> held_;
  std::int64_t given_ = 0;
};

}  // namespace

std::optional<std::wstring> ProbeInput(FileWindow& window, InputAudio& audio) {
  {
    // The inner scope closes the SoundInput before LoopStartComment moves the same window about.
    SoundInput input(window);
    if (auto problem = input.Open()) {
      return problem;
    }
    audio.rate = input.Info().rate;
    audio.channels = input.Info().channels;
    audio.frames = input.Info().frames;
    audio.format = input.Info().format;
    audio.loopStart = input.SamplerLoopStart();
  }
  // A sampler loop wins over a comment; the comment is looked for only without one.
  if (!audio.loopStart) {
    audio.loopStart = LoopStartComment(window);
  }
  // Checked last because a failed read during the comment search looks just like a missing
  // comment.
  if (window.Failure()) {
    return L"it could not be read";
  }
  return std::nullopt;
}

std::int64_t FramesAtRate(std::int64_t frames, int from, int to) {
  if (from == to) {
    return frames;
  }
  // Half the divisor is added to round to the nearest frame: 1000 frames from 48000 to 44100 Hz
  // are 918.75, which gives 919. The product is formed in 64 bits because frames is.
  return (frames * to + from / 2) / from;
}

EncodeOutcome EncodeAudio(FileWindow& window, const EncodeSetting& setting, const OggSink& sink) {
  EncodeOutcome outcome;
  window.Seek(0);
  SoundInput input(window);
  if (auto problem = input.Open()) {
    outcome.problem = problem;
    return outcome;
  }
  const SoundInfo& info = input.Info();
  VorbisEncoder encoder;
  if (auto refused =
          encoder.Start(setting.channels, setting.rate, setting.quality, setting.serial, sink)) {
    // An empty text stands for a stop by the sink, any other for a refusal worth reporting.
    if (refused->empty()) {
      outcome.stopped = true;
    } else {
      outcome.problem = refused;
    }
    return outcome;
  }
  Resampler resampler;
  if (info.rate != setting.rate) {
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    resampler.soxr = soxr_create(info.rate, setting.rate, static_cast<unsigned>(setting.channels),
                                 &error, &io, &quality, nullptr);
    if (resampler.soxr == nullptr) {
      outcome.problem = L"libsoxr cannot convert " + std::to_wstring(info.rate) + L" Hz to " +
                        std::to_wstring(setting.rate) + L" Hz (" + FromUtf8(soxr_strerror(error)) +
                        L")";
      return outcome;
    }
  }
  const auto outChannels = static_cast<std::size_t>(setting.channels);
  std::vector<float> read(static_cast<std::size_t>(kBlockFrames * info.channels));
  std::vector<float> mixed(static_cast<std::size_t>(kBlockFrames) * outChannels);
  // One block at the new rate plus some slack: 44100 to 48000 Hz gives 4458 + 64 = 4522 frames. It
  // need not be a strict bound, as the loop in resample comes back for whatever did not fit.
  const std::size_t resampledCapacity =
      static_cast<std::size_t>(kBlockFrames * setting.rate / info.rate + 64);
  std::vector<float> resampled(resampledCapacity * outChannels);
  ExactFrames exact(encoder, setting.channels, sink);

  // Everything the resampler holds out, into the encoder; in null at the end.
  const auto resample = [&](const float* in, std::size_t frames) {
    std::size_t used = 0;
    do {
      std::size_t taken = 0;
      std::size_t made = 0;
      soxr_process(resampler.soxr, in == nullptr ? nullptr : in + used * outChannels, frames - used,
                   &taken, resampled.data(), resampledCapacity, &made);
      used += taken;
      if (!exact.Add(resampled.data(), made)) {
        return false;
      }
      // While draining, the end is known only by a call that makes nothing, so a partly filled
      // buffer does not stop the loop.
      if (in == nullptr && made == 0) {
        return true;
      }
      // A full buffer may mean that more is waiting, so the loop goes round again even with all
      // input used. That call passes zero frames but a non-null pointer, which soxr does not take
      // for the end of the input.
      if (in != nullptr && used == frames && made < resampledCapacity) {
        return true;
      }
    } while (true);
  };

  for (;;) {
    const std::int64_t got = input.Read(read.data(), kBlockFrames);
    if (got < 0) {
      outcome.problem = input.Problem();
      return outcome;
    }
    if (got == 0) {
      break;
    }
    outcome.inputFrames += got;
    MixChannels(read.data(), info.channels, mixed.data(), setting.channels,
                static_cast<std::size_t>(got));
    const bool kept = resampler.soxr == nullptr
                          ? exact.Add(mixed.data(), static_cast<std::size_t>(got))
                          : resample(mixed.data(), static_cast<std::size_t>(got));
    if (!kept) {
      outcome.stopped = true;
      return outcome;
    }
  }
  // Only a shortfall is an error; an input that gives more than it declares is encoded whole. A
  // cut-short input returns here, before the stream is finished.
  if (outcome.inputFrames < info.frames) {
    outcome.problem = L"it ends after " + std::to_wstring(outcome.inputFrames) + L" of the " +
                      std::to_wstring(info.frames) + L" frames it declares: it is cut short";
    return outcome;
  }
  // The drain must come first, so that the resampler's tail is held when End corrects the count.
  // The total is worked out from the frames really read, not from those declared.
  if ((resampler.soxr != nullptr && !resample(nullptr, 0)) ||
      !exact.End(FramesAtRate(outcome.inputFrames, info.rate, setting.rate))) {
    outcome.stopped = true;
    return outcome;
  }
  outcome.outputFrames = exact.Given();
  return outcome;
}
