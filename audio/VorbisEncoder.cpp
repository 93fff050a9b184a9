/*
 * Encodes interleaved float samples as Ogg Vorbis and hands the result to a sink, a page at a
 * time. Start sets up the libvorbis objects held in State and sends the header pages. Encode
 * submits audio and Finish marks the end of it; both then go through Drain, which turns blocks
 * into packets and packets into pages. Start has to succeed before the other two are called,
 * because they work on the analysis state it prepares.
 */
#include "VorbisEncoder.h"

#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

struct VorbisEncoder::State {
  vorbis_info info{};
  vorbis_comment comment{};
  vorbis_dsp_state dsp{};
  vorbis_block block{};
  ogg_stream_state stream{};
  // Two flags, because Start can stop between the two stages: a refused setting leaves only info
  // to be cleared.
  bool infoReady = false;
  bool started = false;
  int channels = 0;
};

VorbisEncoder::VorbisEncoder() : state_(std::make_unique<State>()) {}

VorbisEncoder::~VorbisEncoder() {
  if (state_->started) {
    // Clearing runs from the users to what they use: the block refers to the analysis state, and
    // that state refers to info, which goes last.
    ogg_stream_clear(&state_->stream);
    vorbis_block_clear(&state_->block);
    vorbis_dsp_clear(&state_->dsp);
    vorbis_comment_clear(&state_->comment);
  }
  if (state_->infoReady) {
    vorbis_info_clear(&state_->info);
  }
}

std::optional<std::wstring> VorbisEncoder::Start(int channels, int rate, float quality,
                                                 std::uint32_t serial, const OggSink& sink) {
  State& s = *state_;
  vorbis_info_init(&s.info);
  s.infoReady = true;
  if (vorbis_encode_init_vbr(&s.info, channels, rate, quality) != 0) {
    return L"libvorbisenc has no setting for " + std::to_wstring(channels) + L" channels at " +
           std::to_wstring(rate) + L" Hz";
  }
  vorbis_comment_init(&s.comment);
  vorbis_analysis_init(&s.dsp, &s.info);
  vorbis_block_init(&s.dsp, &s.block);
  // The same 32 bits as a signed number: serial 0xFFFFFFFF is passed as -1.
  ogg_stream_init(&s.stream, static_cast<int>(serial));
  s.started = true;
  s.channels = channels;
  ogg_packet identification{};
  ogg_packet comments{};
  ogg_packet codebooks{};
  vorbis_analysis_headerout(&s.dsp, &s.comment, &identification, &comments, &codebooks);
  ogg_stream_packetin(&s.stream, &identification);
  ogg_stream_packetin(&s.stream, &comments);
  ogg_stream_packetin(&s.stream, &codebooks);
  // The audio begins on a page of its own, as players expect.
  ogg_page page{};
  // Flushing gives out a page even when it is not full, so no header packet is left to share a
  // page with audio.
  while (ogg_stream_flush(&s.stream, &page) != 0) {
    if (!sink(std::span(reinterpret_cast<const std::byte*>(page.header),
                        static_cast<std::size_t>(page.header_len))) ||
        !sink(std::span(reinterpret_cast<const std::byte*>(page.body),
                        static_cast<std::size_t>(page.body_len)))) {
      // A value rather than nullopt, so a sink that stops the stream here also counts as a failed
      // start.
      return L"";
    }
  }
  return std::nullopt;
}

bool VorbisEncoder::Encode(const float* interleaved, std::size_t frames, const OggSink& sink) {
  State& s = *state_;
  float** buffer = vorbis_analysis_buffer(&s.dsp, static_cast<int>(frames));
  const auto channels = static_cast<std::size_t>(s.channels);
  for (std::size_t c = 0; c < channels; ++c) {
    float* out = buffer[c];
    for (std::size_t i = 0; i < frames; ++i) {
      // In stereo, frame 3 of channel 1 comes from index 3 * 2 + 1 = 7.
      out[i] = interleaved[i * channels + c];
    }
  }
  // The count must be above zero here, because libvorbis takes zero as the end of the stream,
  // which is how Finish uses it.
  vorbis_analysis_wrote(&s.dsp, static_cast<int>(frames));
  return Drain(sink, false);
}

bool VorbisEncoder::Finish(const OggSink& sink) {
  vorbis_analysis_wrote(&state_->dsp, 0);
  return Drain(sink, true);
}

bool VorbisEncoder::Drain(const OggSink& sink, bool flushAll) {
  State& s = *state_;
  // Samples too few for another block stay in the analysis state until the next call.
  while (vorbis_analysis_blockout(&s.dsp, &s.block) == 1) {
    // No packet is asked for here, because the bitrate manager takes the block and gives out its
    // packets below.
    vorbis_analysis(&s.block, nullptr);
    vorbis_bitrate_addblock(&s.block);
    ogg_packet packet{};
    while (vorbis_bitrate_flushpacket(&s.dsp, &packet) != 0) {
      ogg_stream_packetin(&s.stream, &packet);
      ogg_page page{};
      // Only pages that are ready come out; a partly filled one waits in the stream for later
      // packets or for the final flush.
      while (ogg_stream_pageout(&s.stream, &page) != 0) {
        if (!sink(std::span(reinterpret_cast<const std::byte*>(page.header),
                            static_cast<std::size_t>(page.header_len))) ||
            !sink(std::span(reinterpret_cast<const std::byte*>(page.body),
                            static_cast<std::size_t>(page.body_len)))) {
          return false;
        }
      }
    }
  }
  if (flushAll) {
    ogg_page page{};
    while (ogg_stream_flush(&s.stream, &page) != 0) {
      if (!sink(std::span(reinterpret_cast<const std::byte*>(page.header),
                          static_cast<std::size_t>(page.header_len))) ||
          !sink(std::span(reinterpret_cast<const std::byte*>(page.body),
                          static_cast<std::size_t>(page.body_len)))) {
        return false;
      }
    }
  }
  return true;
}

std::optional<long> NominalBitrate(int channels, int rate, float quality) {
  vorbis_info info{};
  vorbis_info_init(&info);
  std::optional<long> bitrate;
  // Only the settings are worked out, with no analysis state, so info is all there is to clear on
  // either outcome.
  if (vorbis_encode_init_vbr(&info, channels, rate, quality) == 0) {
    bitrate = info.bitrate_nominal;
  }
  vorbis_info_clear(&info);
  return bitrate;
}
