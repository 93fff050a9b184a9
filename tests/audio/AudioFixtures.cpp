/*
 * Makes up WAV, FLAC and KOVS streams in memory and decodes Ogg Vorbis again, so that tests can
 * compare sound without sample files. A Memory plays the file for both libsndfile's virtual I/O
 * and libvorbisfile's callbacks, which get it back as their user pointer. Signals are functions of
 * frame and channel, sampled in blocks of up to 4096 frames on their way into an encoder.
 * Correlation samples such a function again to judge what was decoded.
 */
#include "AudioFixtures.h"

#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "audio/KovsStream.h"
#include "audio/VorbisEncoder.h"

namespace {

// A seek may leave position beyond the end: MemoryRead then returns 0, and MemoryWrite grows
// bytes, with zeros in the gap.
struct Memory {
  Bytes bytes;
  std::size_t position = 0;
};

sf_count_t MemoryLength(void* user) {
  return static_cast<sf_count_t>(static_cast<Memory*>(user)->bytes.size());
}
sf_count_t MemorySeek(sf_count_t offset, int whence, void* user) {
  auto& memory = *static_cast<Memory*>(user);
  const auto base = static_cast<sf_count_t>(whence == SEEK_SET   ? 0
                                            : whence == SEEK_CUR ? memory.position
                                                                 : memory.bytes.size());
  memory.position = static_cast<std::size_t>(base + offset);
  return static_cast<sf_count_t>(memory.position);
}
sf_count_t MemoryRead(void* data, sf_count_t size, void* user) {
  auto& memory = *static_cast<Memory*>(user);
  // Cut to what is left: of 100 bytes with position at 90, a request for 64 copies 10.
  const std::size_t count =
      std::min(static_cast<std::size_t>(size),
               memory.bytes.size() - std::min(memory.position, memory.bytes.size()));
  std::memcpy(data, memory.bytes.data() + memory.position, count);
  memory.position += count;
  return static_cast<sf_count_t>(count);
}
sf_count_t MemoryWrite(const void* data, sf_count_t size, void* user) {
  auto& memory = *static_cast<Memory*>(user);
  const auto count = static_cast<std::size_t>(size);
  // Grows only when the write passes the end, so that libsndfile can go back and overwrite a
  // header without losing the samples after it.
  if (memory.position + count > memory.bytes.size()) {
    memory.bytes.resize(memory.position + count);
  }
  std::memcpy(memory.bytes.data() + memory.position, data, count);
  memory.position += count;
  return size;
}
sf_count_t MemoryTell(void* user) {
  return static_cast<sf_count_t>(static_cast<Memory*>(user)->position);
}

// Follows fread, which counts whole items where MemoryRead counts bytes; size must not be 0.
std::size_t OggRead(void* data, std::size_t size, std::size_t count, void* user) {
  return static_cast<std::size_t>(MemoryRead(data, static_cast<sf_count_t>(size * count), user)) /
         size;
}
int OggSeek(void* user, ogg_int64_t offset, int whence) {
  MemorySeek(static_cast<sf_count_t>(offset), whence, user);
  return 0;
}
long OggTell(void* user) { return static_cast<long>(static_cast<Memory*>(user)->position); }

}  // namespace

// The lambda holds its own copy of rate, so the Signal may outlive this call. The swell runs from
// 0.2 to 0.8 and the two sines add up to at most 0.8, so no sample exceeds 0.64 and 16-bit output
// does not clip.
Signal Chord(int rate) {
  return [rate](std::int64_t frame, int channel) {
    const double t = static_cast<double>(frame) / rate;
    const double tone = channel == 0 ? 440.0 : 660.0;
    const double swell = 0.5 + 0.3 * std::sin(2 * std::numbers::pi * 0.5 * t);
    return static_cast<float>(swell * (0.6 * std::sin(2 * std::numbers::pi * tone * t) +
                                       0.2 * std::sin(2 * std::numbers::pi * 3.01 * tone * t)));
  };
}

namespace {

Bytes SoundBytes(int format, int rate, int channels, std::int64_t frames, const Signal& signal,
                 std::optional<std::uint32_t> loopStart) {
  Memory memory;
  SF_VIRTUAL_IO calls{MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open_virtual(&calls, SFM_WRITE, &info, &memory);
  // Set before the first frame is written, so that the loop can go into the header. It runs from
  // loopStart to the end of the sound.
  if (loopStart) {
    SF_INSTRUMENT instrument{};
    instrument.loop_count = 1;
    instrument.loops[0].mode = SF_LOOP_FORWARD;
    instrument.loops[0].start = *loopStart;
    instrument.loops[0].end = static_cast<std::uint32_t>(frames);
    sf_command(file, SFC_SET_INSTRUMENT, &instrument, sizeof instrument);
  }
  std::vector<float> block(4096 * static_cast<std::size_t>(channels));
  for (std::int64_t at = 0; at < frames; at += 4096) {
    // The last block may be short: 10000 frames go out as 4096, 4096 and 1808.
    const std::int64_t count = std::min<std::int64_t>(4096, frames - at);
    for (std::int64_t i = 0; i < count; ++i) {
      for (int c = 0; c < channels; ++c) {
        // Interleaved: channel 1 of frame 2 in stereo lands at index 5.
        block[static_cast<std::size_t>(i * channels + c)] = signal(at + i, c);
      }
    }
    sf_writef_float(file, block.data(), count);
  }
  // Closing completes the file, so memory.bytes is taken only afterwards.
  sf_close(file);
  return memory.bytes;
}

}  // namespace

Bytes WavBytes(int rate, int channels, std::int64_t frames, const Signal& signal,
               std::optional<std::uint32_t> loopStart) {
  return SoundBytes(SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, channels, frames, signal, loopStart);
}

Bytes FlacBytes(int rate, int channels, std::int64_t frames, const Signal& signal) {
  return SoundBytes(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, rate, channels, frames, signal,
                    std::nullopt);
}

Bytes KovsBytes(int rate, int channels, std::int64_t frames, std::int32_t loopStart,
                std::uint64_t size) {
  Bytes ogg;
  // Gathers what the encoder hands over, in order; the same sink serves Start, Encode and Finish.
  const OggSink sink = [&](std::span<const std::byte> bytes) {
    ogg.insert(ogg.end(), bytes.begin(), bytes.end());
    return true;
  };
  VorbisEncoder encoder;
  encoder.Start(channels, rate, 0.2f, 7, sink);
  const Signal signal = Chord(rate);
  std::vector<float> block(4096 * static_cast<std::size_t>(channels));
  for (std::int64_t at = 0; at < frames; at += 4096) {
    const std::int64_t count = std::min<std::int64_t>(4096, frames - at);
    for (std::int64_t i = 0; i < count; ++i) {
      for (int c = 0; c < channels; ++c) {
        block[static_cast<std::size_t>(i * channels + c)] = signal(at + i, c);
      }
    }
    encoder.Encode(block.data(), static_cast<std::size_t>(count), sink);
  }
  encoder.Finish(sink);
  // Mask and header wait for Finish, which may still add bytes: the size is final only now.
  ApplyKovsMask(ogg, 0);
  KovsHeader header;
  // Counts the Ogg bytes alone, without header or padding, which is how OggOfKovs finds their end.
  header.oggSize = static_cast<std::uint32_t>(ogg.size());
  header.loopStart = loopStart;
  for (std::size_t i = 0; i < header.unknown.size(); ++i) {
    header.unknown[i] = static_cast<std::byte>(0xC0 + i);
  }
  const auto head = KovsHeaderBytes(header);
  // Sized once and filled: MinGW's GCC 12 sees a false overflow in insert().
  Bytes kovs(head.size() + ogg.size());
  std::memcpy(kovs.data(), head.data(), head.size());
  if (!ogg.empty()) {
    std::memcpy(kovs.data() + head.size(), ogg.data(), ogg.size());
  }
  // Only lengthens: a size at or below the stream's own, such as the default 0, changes nothing.
  if (size > kovs.size()) {
    kovs.resize(size);
  }
  return kovs;
}

std::optional<DecodedAudio> DecodeOgg(const Bytes& ogg) {
  Memory memory{ogg, 0};
  OggVorbis_File file;
  // With no close callback, ov_clear leaves the Memory alone.
  const ov_callbacks callbacks{OggRead, OggSeek, nullptr, OggTell};
  if (ov_open_callbacks(&memory, &file, nullptr, 0, callbacks) != 0) {
    return std::nullopt;
  }
  DecodedAudio audio;
  audio.rate = static_cast<int>(ov_info(&file, -1)->rate);
  audio.channels = ov_info(&file, -1)->channels;
  for (;;) {
    float** pcm = nullptr;
    int section = 0;
    const long read = ov_read_float(&file, &pcm, 4096, &section);
    // 0 is the end of the stream and a negative value an error; either way the samples decoded so
    // far are returned.
    if (read <= 0) {
      break;
    }
    for (long i = 0; i < read; ++i) {
      for (int c = 0; c < audio.channels; ++c) {
        // libvorbisfile gives one array per channel; samples wants them interleaved.
        audio.samples.push_back(pcm[c][i]);
      }
    }
  }
  ov_clear(&file);
  return audio;
}

// kovs must hold the whole header and at least oggSize bytes after it; padding beyond that is
// dropped. The mask comes off through the same call that KovsBytes puts it on with.
Bytes OggOfKovs(const Bytes& kovs) {
  const KovsHeader header =
      ParseKovsHeader(std::span<const std::byte, kKovsHeaderSize>(kovs.data(), kKovsHeaderSize));
  Bytes ogg(kovs.begin() + kKovsHeaderSize,
            kovs.begin() + static_cast<std::ptrdiff_t>(kKovsHeaderSize + header.oggSize));
  ApplyKovsMask(ogg, 0);
  return ogg;
}

// Each shift scores as its worst channel, so one good channel cannot hide a bad one, and the best
// shift wins.
double Correlation(const DecodedAudio& a, const Signal& b, int channels, int maxShift) {
  double best = -1;
  for (int shift = -maxShift; shift <= maxShift; shift += 1) {
    double worst = 1;
    for (int c = 0; c < channels; ++c) {
      double ab = 0;
      double aa = 0;
      double bb = 0;
      // Every third frame is enough and saves time. Leaving out 1000 frames at each end keeps the
      // codec's edges out and, for a maxShift up to 1000, never asks b for a negative frame.
      for (std::int64_t i = 1000; i + 1000 < a.Frames(); i += 3) {
        // If a has fewer channels than asked for, its last one stands for the rest: mono is
        // compared with both channels of b.
        const double x =
            a.samples[static_cast<std::size_t>(i * a.channels + std::min(c, a.channels - 1))];
        const double y = b(i + shift, c);
        ab += x * y;
        aa += x * x;
        bb += y * y;
      }
      // A silent channel counts as 0 instead of dividing by zero.
      worst = std::min(worst, aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0);
    }
    best = std::max(best, worst);
  }
  return best;
}
