/*
 * Lets libsndfile read from a FileWindow through a table of callbacks, and finds loop starts that
 * are stored as comments in FLAC and Ogg files. Open must succeed before samples or the sampler
 * loop are asked for. The callbacks and the comment search share the window's one position, so a
 * search must not run between the reads of an open SoundInput. After a short or empty result the
 * window's own failure is looked at first, since libsndfile cannot tell a failed read from the end
 * of the data.
 */
#include "SoundInput.h"

#include <sndfile.h>

#include <array>
#include <charconv>
#include <cstdio>

#include "VorbisInput.h"
#include "common/Utf8.h"

namespace {

sf_count_t Length(void* source) {
  return static_cast<sf_count_t>(static_cast<FileWindow*>(source)->Length());
}

sf_count_t Seek(sf_count_t offset, int whence, void* source) {
  auto& window = *static_cast<FileWindow*>(source);
  const auto base = static_cast<sf_count_t>(whence == SEEK_SET   ? 0
                                            : whence == SEEK_CUR ? window.Position()
                                                                 : window.Length());
  // A target before the start is refused, while one past the end is clamped by the window; the
  // position returned shows where it landed.
  if (base + offset < 0) {
    return -1;
  }
  window.Seek(static_cast<std::uint64_t>(base + offset));
  return static_cast<sf_count_t>(window.Position());
}

sf_count_t Read(void* data, sf_count_t size, void* source) {
  return static_cast<sf_count_t>(static_cast<FileWindow*>(source)->Read(
      static_cast<std::byte*>(data), static_cast<std::size_t>(size)));
}

sf_count_t Write(const void* /*data*/, sf_count_t /*size*/, void* /*source*/) { return 0; }

sf_count_t Tell(void* source) {
  return static_cast<sf_count_t>(static_cast<FileWindow*>(source)->Position());
}

SF_VIRTUAL_IO kInputCalls{Length, Seek, Read, Write, Tell};

std::wstring FormatName(int format) {
  SF_FORMAT_INFO info{};
  // The mask drops the sample encoding, leaving the container that the name is looked up by.
  info.format = format & SF_FORMAT_TYPEMASK;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) {
    return L"audio";
  }
  return FromUtf8(info.name);
}

std::optional<std::int64_t> Decimal(const std::string& text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number: "12a", an empty text and a value too large for 64 bits all
  // give nothing, as does "-5", which parses but is negative.
  if (error != std::errc() || end != text.data() + text.size() || value < 0) {
    return std::nullopt;
  }
  return value;
}

std::uint32_t Le32(const std::byte* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// A FLAC file's VORBIS_COMMENT block, found by walking the metadata blocks
// ("fLaC", then each block's type byte and 24-bit big-endian length).
std::optional<std::int64_t> FlacLoopStart(FileWindow& window) {
  std::uint64_t at = 4;
  // The bound keeps a damaged file from being walked block after block to its end.
  for (int block = 0; block < 64; ++block) {
    std::array<std::byte, 4> head{};
    window.Seek(at);
    if (window.Read(head.data(), head.size()) != head.size()) {
      return std::nullopt;
    }
    const auto type = static_cast<unsigned>(head[0]) & 0x7f;
    const std::uint32_t length = static_cast<std::uint32_t>(head[1]) << 16 |
                                 static_cast<std::uint32_t>(head[2]) << 8 |
                                 static_cast<std::uint32_t>(head[3]);
    // Type 4 is the comment block. One above 1 MiB is stepped over like any other block instead of
    // being loaded.
    if (type == 4 && length <= 1024 * 1024) {
      std::vector<std::byte> body(length);
      // Eight bytes are the least a comment block needs, for the vendor text's length and the
      // entry count. These are little-endian, unlike FLAC's own block lengths.
      if (window.Read(body.data(), body.size()) != body.size() || length < 8) {
        return std::nullopt;
      }
      // Positions are 64-bit, so a length near 4 GiB fails the range test instead of wrapping past
      // it. A vendor text of 10 bytes puts the count at 14.
      std::uint64_t p = 4 + std::uint64_t{Le32(body.data())};
      if (p + 4 > length) {
        return std::nullopt;
      }
      const std::uint32_t count = Le32(body.data() + p);
      p += 4;
      for (std::uint32_t i = 0; i < count && p + 4 <= length; ++i) {
        const std::uint32_t size = Le32(body.data() + p);
        p += 4;
        if (p + size > length) {
          return std::nullopt;
        }
        const std::string entry(reinterpret_cast<const char*>(body.data() + p), size);
        p += size;
        // "LOOPSTART=" takes 10 characters, so a longer entry has at least one character of value.
        // The first match decides, even if its value is not a plain number.
        if (entry.size() > 10 && entry[9] == '=' && SameLetters(entry.substr(0, 9), "LOOPSTART")) {
          return Decimal(entry.substr(10));
        }
      }
      return std::nullopt;
    }
    // The top bit of the type byte marks the last metadata block; audio follows it.
    if ((static_cast<unsigned>(head[0]) & 0x80) != 0) {
      return std::nullopt;
    }
    // Past the 4-byte block header and the body: a first block of 34 bytes at 4 puts the next at
    // 42.
    at += 4 + std::uint64_t{length};
  }
  return std::nullopt;
}

}  // namespace

SoundInput::SoundInput(FileWindow& window) : window_(window) {}

SoundInput::~SoundInput() {
  if (file_ != nullptr) {
    sf_close(file_);
  }
}

std::optional<std::wstring> SoundInput::Open() {
  if (window_.Length() == 0) {
    problem_ = L"it is empty";
    return problem_;
  }
  SF_INFO info{};
  window_.Seek(0);
  // libsndfile keeps the window's address for its callbacks, so the window must outlive this
  // object.
  file_ = sf_open_virtual(&kInputCalls, SFM_READ, &info, &window_);
  if (file_ == nullptr) {
    if (window_.Failure()) {
      problem_ = L"it could not be read";
    } else {
      problem_ = L"it is no audio file libsndfile reads (" + FromUtf8(sf_strerror(nullptr)) + L")";
    }
    return problem_;
  }
  info_.rate = info.samplerate;
  info_.channels = info.channels;
  info_.frames = info.frames;
  info_.format = FormatName(info.format);
  // The file stays open on this path too and is closed by the destructor.
  if (info.frames <= 0) {
    problem_ = L"it holds no audio";
    return problem_;
  }
  return std::nullopt;
}

std::optional<std::int64_t> SoundInput::SamplerLoopStart() const {
  SF_INSTRUMENT instrument{};
  if (sf_command(file_, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE &&
      instrument.loop_count > 0 && instrument.loops[0].mode != SF_LOOP_NONE) {
    return std::int64_t{instrument.loops[0].start};
  }
  return std::nullopt;
}

std::int64_t SoundInput::Read(float* interleaved, std::int64_t frames) {
  const sf_count_t read = sf_readf_float(file_, interleaved, frames);
  // Frames decoded before an error are handed over first; the error then shows on the next call,
  // when nothing more comes.
  if (read > 0) {
    return read;
  }
  if (window_.Failure()) {
    problem_ = L"it could not be read";
    return -1;
  }
  if (sf_error(file_) != SF_ERR_NO_ERROR) {
    problem_ = L"its audio data is damaged (" + FromUtf8(sf_strerror(file_)) + L")";
    return -1;
  }
  return 0;
}

std::optional<std::int64_t> LoopStartComment(FileWindow& window) {
  std::array<std::byte, 4> magic{};
  window.Seek(0);
  if (window.Read(magic.data(), magic.size()) != magic.size()) {
    return std::nullopt;
  }
  const std::string start(reinterpret_cast<const char*>(magic.data()), magic.size());
  if (start == "fLaC") {
    return FlacLoopStart(window);
  }
  if (start == "OggS") {
    // Reading the magic moved the window, and the Vorbis reader needs the stream from its first
    // page.
    window.Seek(0);
    VorbisInput input(window);
    if (input.Open()) {
      return std::nullopt;
    }
    if (const auto value = input.Comment("LOOPSTART")) {
      return Decimal(*value);
    }
  }
  return std::nullopt;
}
