/*
 * Two tests send one second of known tones through the libraries and measure what comes back. The
 * first walks a table of formats, writing and reading each with libsndfile; the second drives
 * libvorbisenc step by step, decodes the stream with libvorbisfile and passes the decoded samples
 * on to soxr. Sound is judged by normalised correlation, which ignores loudness, and length is
 * checked separately. Both libraries' callbacks reach a MemoryFile through the user pointer, so it
 * must outlive the reader or writer using it.
 */
#include <gtest/gtest.h>
#include <sndfile.h>
#include <soxr.h>
#include <vorbis/vorbisenc.h>
// Its static callback tables would be unused here.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

// The audio libraries as the builds link them (Debian's on Linux, the ones
// built from Debian's sources for Windows): libsndfile writes and reads back,
// in memory, every format the encoder takes in, which needs libFLAC, libogg,
// libvorbis, libopus, lame and mpg123 inside it; libvorbisenc's stream comes
// back through libvorbisfile with its exact length; soxr changes the rate and
// keeps the tones.

namespace {

// Tones and the decoding loop of the Vorbis test spell out two channels by hand, so a change here
// must reach them too.
constexpr int kChannels = 2;

// A tone on each channel, a different one, so that swapped or dropped
// channels show.
std::vector<float> Tones(int rate, int frames) {
  std::vector<float> samples(static_cast<std::size_t>(frames) * kChannels);
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    samples[static_cast<std::size_t>(i) * 2] =
        static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * t));
    samples[static_cast<std::size_t>(i) * 2 + 1] =
        static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 660 * t));
  }
  return samples;
}

// The normalised correlation of a with b moved by lag frames, over the
// frames both have.
double Correlation(const std::vector<float>& a, const std::vector<float>& b, long lag) {
  const long frames = static_cast<long>(std::min(a.size(), b.size()) / kChannels);
  double ab = 0, aa = 0, bb = 0;
  // Starts where b's index reaches 0: a lag of -3 begins with a's frame 3 against b's frame 0.
  for (long i = std::max(0L, -lag); i < frames && i + lag < frames; ++i) {
    for (long c = 0; c < kChannels; ++c) {
      const double x = a[static_cast<std::size_t>(i * kChannels + c)];
      const double y = b[static_cast<std::size_t>((i + lag) * kChannels + c)];
      ab += x * y;
      aa += x * x;
      bb += y * y;
    }
  }
  // Both channels share one sum, so losing one shows: without the second tone it is 0.25 /
  // sqrt(0.41 * 0.25), about 0.78, below every threshold used here. Silence on either side gives 0
  // instead of a division by zero.
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// The best correlation within a lag of up to maxLag frames, on a piece of
// the middle: an MP3 decoder may add or drop a frame's worth at the start.
double BestCorrelation(const std::vector<float>& a, const std::vector<float>& b, long maxLag) {
  // Formats with no length slack get no search, so a delay counts against them.
  if (maxLag == 0) {
    return Correlation(a, b, 0);
  }
  // Rounded down to an even index, so that the piece starts on the first channel: 96000 samples
  // give 48000, which is frame 24000. The signal needs at least 9600 frames for the piece of 4800
  // to fit behind its middle.
  const std::size_t middle = a.size() / 2 & ~std::size_t{1};
  const std::size_t piece = 4800 * kChannels;
  const std::vector<float> probe(a.begin() + static_cast<std::ptrdiff_t>(middle),
                                 a.begin() + static_cast<std::ptrdiff_t>(middle + piece));
  double best = 0;
  for (long lag = -maxLag; lag <= maxLag; ++lag) {
    const long start = static_cast<long>(middle / kChannels) + lag;
    // Lags that would reach outside b are skipped. If none fits, the result stays 0 and the
    // caller's check fails.
    if (start < 0 || static_cast<std::size_t>(start) * kChannels + piece > b.size()) {
      continue;
    }
    const std::vector<float> moved(b.begin() + start * kChannels,
                                   b.begin() + start * kChannels + static_cast<long>(piece));
    best = std::max(best, Correlation(probe, moved, 0));
  }
  return best;
}

// A growable file in memory for libsndfile's virtual I/O and libvorbisfile's
// callbacks.
struct MemoryFile {
  std::vector<unsigned char> bytes;
  std::size_t position = 0;

  std::size_t Read(void* to, std::size_t count) {
    // At or past the end nothing is left and the read returns 0, which the libraries take as the
    // end of the file.
    const std::size_t n = std::min(count, bytes.size() - std::min(position, bytes.size()));
    std::memcpy(to, bytes.data() + position, n);
    position += n;
    return n;
  }
  std::size_t Write(const void* from, std::size_t count) {
    // Writes inside the existing bytes overwrite them, as a header completed late needs; only the
    // part past the end grows the file.
    if (position + count > bytes.size()) {
      bytes.resize(position + count);
    }
    std::memcpy(bytes.data() + position, from, count);
    position += count;
    return count;
  }
  std::int64_t Seek(std::int64_t offset, int whence) {
    const std::int64_t base = whence == SEEK_SET   ? 0
                              : whence == SEEK_CUR ? static_cast<std::int64_t>(position)
                                                   : static_cast<std::int64_t>(bytes.size());
    // A seek to before the start fails and leaves position as it was. One past the end is allowed,
    // as in a real file.
    if (base + offset < 0) {
      return -1;
    }
    position = static_cast<std::size_t>(base + offset);
    return static_cast<std::int64_t>(position);
  }
};

MemoryFile& FileOf(void* user) { return *static_cast<MemoryFile*>(user); }

// In the order the struct declares them: length, seek, read, write, tell. It is not const because
// sf_open_virtual takes a pointer to non-const.
SF_VIRTUAL_IO gVirtualIo = {
    [](void* user) -> sf_count_t { return static_cast<sf_count_t>(FileOf(user).bytes.size()); },
    [](sf_count_t offset, int whence, void* user) -> sf_count_t {
      return FileOf(user).Seek(offset, whence);
    },
    [](void* to, sf_count_t count, void* user) -> sf_count_t {
      return static_cast<sf_count_t>(FileOf(user).Read(to, static_cast<std::size_t>(count)));
    },
    [](const void* from, sf_count_t count, void* user) -> sf_count_t {
      return static_cast<sf_count_t>(FileOf(user).Write(from, static_cast<std::size_t>(count)));
    },
    [](void* user) -> sf_count_t { return static_cast<sf_count_t>(FileOf(user).position); },
};

// unique_ptr skips the deleter for a null handle, so a failed open closes nothing.
struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using Sndfile = std::unique_ptr<SNDFILE, SndfileCloser>;

struct Format {
  const char* name;
  int format;
  // Lossy formats come back alike, not the same; an MP3 may be a frame
  // longer or shorter than what went in.
  double minCorrelation;
  // Frames by which the length may differ, and also how far BestCorrelation searches. MP3 gets
  // 2304, two of its frames of 1152 samples.
  long lengthSlack;
};

TEST(AudioLibraries, SndfileWritesAndReadsBackEveryFormatTheEncoderTakes) {
  constexpr int kRate = 48000;  // Opus takes no 44.1 kHz.
  constexpr int kFrames = kRate;
  const std::vector<float> input = Tones(kRate, kFrames);
  const Format formats[] = {
      {"WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.9999, 0},
      {"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0.9999, 0},
      {"Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.99, 0},
      {"Ogg Opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 0.98, 0},
      {"MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 0.98, 2 * 1152},
  };
  for (const Format& f : formats) {
    SCOPED_TRACE(f.name);
    MemoryFile file;
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = kChannels;
    info.format = f.format;
    // Asked first, so that a libsndfile built without a codec is named as the cause.
    ASSERT_TRUE(sf_format_check(&info)) << "this libsndfile cannot write it";
    {
      // The writer lives in a scope of its own: closing it writes out what the encoder still
      // holds, and the bytes are complete only then.
      Sndfile writer(sf_open_virtual(&gVirtualIo, SFM_WRITE, &info, &file));
      ASSERT_TRUE(writer) << sf_strerror(nullptr);
      ASSERT_EQ(sf_writef_float(writer.get(), input.data(), kFrames), kFrames)
          << sf_strerror(writer.get());
    }
    ASSERT_GT(file.bytes.size(), 1000u);

    // Writing moved the position, and the reader must start at the first byte.
    file.position = 0;
    SF_INFO read{};
    Sndfile reader(sf_open_virtual(&gVirtualIo, SFM_READ, &read, &file));
    ASSERT_TRUE(reader) << sf_strerror(nullptr);
    // Compares the container only, not the sample encoding inside it.
    EXPECT_EQ(read.format & SF_FORMAT_TYPEMASK, f.format & SF_FORMAT_TYPEMASK);
    EXPECT_EQ(read.samplerate, kRate);
    ASSERT_EQ(read.channels, kChannels);
    // The 4096 spare frames let a result that is too long show up in the length check instead of
    // being cut to fit. For MP3 that makes room for 48000 + 2304 + 4096 = 54400 frames.
    std::vector<float> output(static_cast<std::size_t>(kFrames + f.lengthSlack + 4096) * kChannels);
    const sf_count_t got = sf_readf_float(reader.get(), output.data(),
                                          static_cast<sf_count_t>(output.size() / kChannels));
    output.resize(static_cast<std::size_t>(got) * kChannels);
    EXPECT_LE(std::abs(got - kFrames), f.lengthSlack) << got << " frames";
    EXPECT_GE(BestCorrelation(input, output, f.lengthSlack), f.minCorrelation);
  }
}

// Samples become blocks, blocks become packets, packets become Ogg pages, and each finished page
// is appended to out.
std::vector<unsigned char> EncodeVorbis(const std::vector<float>& samples, int rate) {
  vorbis_info info;
  vorbis_info_init(&info);
  EXPECT_EQ(vorbis_encode_init_vbr(&info, kChannels, rate, 0.4f), 0);
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1);

  std::vector<unsigned char> out;
  ogg_page page;
  const auto append = [&out](const ogg_page& p) {
    // Copied at once: a page points into the stream's own storage, which later calls reuse.
    out.insert(out.end(), p.header, p.header + p.header_len);
    out.insert(out.end(), p.body, p.body + p.body_len);
  };
  ogg_packet identification, comments, codebooks;
  vorbis_analysis_headerout(&dsp, &comment, &identification, &comments, &codebooks);
  // Vorbis requires these three header packets first and in this order.
  ogg_stream_packetin(&stream, &identification);
  ogg_stream_packetin(&stream, &comments);
  ogg_stream_packetin(&stream, &codebooks);
  // A flush, unlike pageout, also gives out a page that is not full, so the audio starts on a
  // fresh page as Vorbis in Ogg demands.
  while (ogg_stream_flush(&stream, &page) != 0) {
    append(page);
  }

  const int frames = static_cast<int>(samples.size() / kChannels);
  for (int done = 0;;) {
    // 44100 frames go in as 43 chunks of 1024 and one of 68; the next chunk is 0 and ends the
    // stream.
    const int chunk = std::min(1024, frames - done);
    if (chunk > 0) {
      float** buffer = vorbis_analysis_buffer(&dsp, chunk);
      for (int i = 0; i < chunk; ++i) {
        for (int c = 0; c < kChannels; ++c) {
          buffer[c][i] = samples[static_cast<std::size_t>((done + i) * kChannels + c)];
        }
      }
    }
    vorbis_analysis_wrote(&dsp, chunk);  // 0: the end of the stream
    done += chunk;
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      // No packet is taken here, because the bitrate manager below hands them out.
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) {
          append(page);
        }
      }
    }
    // Left only after the loop above has drained the blocks that marking the end released.
    if (chunk == 0) {
      break;
    }
  }
  // Brings out the last page if it was not full.
  while (ogg_stream_flush(&stream, &page) != 0) {
    append(page);
  }
  // Torn down in the reverse of the setup order, with info last because the states before it refer
  // to it.
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

const ov_callbacks kMemoryCallbacks = {
    [](void* to, std::size_t size, std::size_t count, void* user) -> std::size_t {
      // Returns whole items, as fread does, and guards against dividing by a size of 0.
      return size == 0 ? 0 : FileOf(user).Read(to, size * count) / size;
    },
    [](void* user, ogg_int64_t offset, int whence) -> int {
      // libvorbisfile wants 0 or -1 here, not the new position that Seek returns.
      return FileOf(user).Seek(offset, whence) < 0 ? -1 : 0;
    },
    nullptr,
    [](void* user) -> long { return static_cast<long>(FileOf(user).position); },
};

TEST(AudioLibraries, VorbisEncodedInMemoryDecodesToItsExactLengthAndResamples) {
  constexpr int kRate = 44100;
  constexpr int kFrames = kRate;
  const std::vector<float> input = Tones(kRate, kFrames);
  MemoryFile file{EncodeVorbis(input, kRate)};
  ASSERT_GT(file.bytes.size(), 4u);
  // Every Ogg page begins with these four letters.
  ASSERT_EQ(std::string(file.bytes.begin(), file.bytes.begin() + 4), "OggS");

  OggVorbis_File vorbis;
  ASSERT_EQ(ov_open_callbacks(&file, &vorbis, nullptr, 0, kMemoryCallbacks), 0);
  const vorbis_info* info = ov_info(&vorbis, -1);
  EXPECT_EQ(info->rate, kRate);
  ASSERT_EQ(info->channels, kChannels);
  // Vorbis codes in blocks that need not end with the sound; the position stored in the last page
  // is what trims the decoded stream to 44100 frames.
  EXPECT_EQ(ov_pcm_total(&vorbis, -1), kFrames);
  std::vector<float> decoded;
  for (;;) {
    float** pcm = nullptr;
    int section = 0;
    const long got = ov_read_float(&vorbis, &pcm, 4096, &section);
    ASSERT_GE(got, 0);
    if (got == 0) {
      break;
    }
    for (long i = 0; i < got; ++i) {
      // One array per channel comes in, interleaved samples go out, to match input.
      decoded.push_back(pcm[0][i]);
      decoded.push_back(pcm[1][i]);
    }
  }
  ov_clear(&vorbis);
  ASSERT_EQ(decoded.size(), input.size());
  EXPECT_GE(Correlation(input, decoded, 0), 0.99);

  // To 48 kHz: the same tones, one second long.
  constexpr int kOutRate = 48000;
  // The 1000 spare frames let too long an output show in produced.
  std::vector<float> resampled(static_cast<std::size_t>(kOutRate + 1000) * kChannels);
  std::size_t consumed = 0, produced = 0;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // soxr counts lengths in frames per channel, hence the division, and returns null on success.
  const soxr_error_t error =
      soxr_oneshot(kRate, kOutRate, kChannels, decoded.data(), kFrames, &consumed, resampled.data(),
                   resampled.size() / kChannels, &produced, &io, &quality, nullptr);
  ASSERT_EQ(error, nullptr) << error;
  EXPECT_EQ(consumed, static_cast<std::size_t>(kFrames));
  EXPECT_EQ(produced, static_cast<std::size_t>(kOutRate));
  resampled.resize(produced * kChannels);
  // Compared with tones made directly at 48 kHz and without any lag, so a leftover filter delay
  // would lower the result too.
  EXPECT_GE(Correlation(Tones(kOutRate, kOutRate), resampled, 0), 0.99);
}

}  // namespace
