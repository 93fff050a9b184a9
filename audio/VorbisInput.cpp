/*
 * Decodes Ogg Vorbis through libvorbisfile, with callbacks that let the library read, seek and
 * tell on a FileWindow. Open has to succeed before Comment or Read, since both use the library's
 * handle; it also fills in what Info returns. CountDecodedSamples runs the whole cycle, opening
 * the stream and reading until a block of zero samples. The window is held by reference and must
 * outlive the input.
 */
#include "VorbisInput.h"

#include <vorbis/codec.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <memory>

namespace {

std::size_t ReadCallback(void* data, std::size_t size, std::size_t count, void* source) {
  auto& window = *static_cast<FileWindow*>(source);
  if (size == 0) {
    return 0;
  }
  // Whole items are returned, as fread does: 10 bytes read with a size of 4 give 2. A size of zero
  // is answered earlier because of this division.
  return window.Read(static_cast<std::byte*>(data), size * count) / size;
}

int SeekCallback(void* source, ogg_int64_t offset, int whence) {
  auto& window = *static_cast<FileWindow*>(source);
  const auto base = static_cast<ogg_int64_t>(whence == SEEK_SET   ? 0
                                             : whence == SEEK_CUR ? window.Position()
                                                                  : window.Length());
  // Checked while still signed, since a negative target would become a huge unsigned position.
  // With a length of 1000, an offset of -100 from the end gives 900.
  if (base + offset < 0) {
    return -1;
  }
  window.Seek(static_cast<std::uint64_t>(base + offset));
  return 0;
}

long TellCallback(void* source) {
  return static_cast<long>(static_cast<FileWindow*>(source)->Position());
}

std::wstring OpenProblem(int code) {
  switch (code) {
    case OV_ENOTVORBIS:
      return L"libvorbisfile finds no Vorbis stream in it";
    case OV_EBADHEADER:
      return L"its Vorbis headers are damaged";
    case OV_EVERSION:
      return L"its Vorbis version is not one libvorbis reads";
    case OV_EREAD:
      return L"it could not be read";
    default:
      return L"libvorbisfile error " + std::to_wstring(code);
  }
}

}  // namespace

bool SameLetters(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only A to Z are folded, whatever the locale; other bytes, such as those of UTF-8 letters,
    // have to match exactly.
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

VorbisInput::VorbisInput(FileWindow& window) : window_(window) {}

VorbisInput::~VorbisInput() {
  // After a failed open the library has already released its own parts, so only the allocation
  // remains to be deleted.
  if (open_) {
    ov_clear(file_);
  }
  delete file_;
}

std::optional<std::wstring> VorbisInput::Open() {
  file_ = new OggVorbis_File{};
  // No close callback, so ov_clear leaves the window to its owner.
  const ov_callbacks callbacks{ReadCallback, SeekCallback, nullptr, TellCallback};
  const int opened = ov_open_callbacks(&window_, file_, nullptr, 0, callbacks);
  if (opened != 0) {
    problem_ = OpenProblem(opened);
    return problem_;
  }
  open_ = true;
  const vorbis_info* info = ov_info(file_, -1);
  info_.rate = static_cast<int>(info->rate);
  info_.channels = info->channels;
  // Here -1 means the sum over all chained streams, while in ov_info it means the current one.
  info_.samples = ov_pcm_total(file_, -1);
  if (info_.samples < 0) {
    problem_ = L"its length cannot be told (the stream has no last page)";
    return problem_;
  }
  return std::nullopt;
}

std::optional<std::string> VorbisInput::Comment(const std::string& name) const {
  const vorbis_comment* comments = ov_comment(file_, -1);
  if (comments == nullptr) {
    return std::nullopt;
  }
  for (int i = 0; i < comments->comments; ++i) {
    const std::string entry(comments->user_comments[i],
                            static_cast<std::size_t>(comments->comment_lengths[i]));
    // The size test keeps the index in range, and the '=' must directly follow the name, so "LOOP"
    // does not match "LOOPSTART=500". For "LOOPSTART" the '=' is at index 9 and the value starts
    // at 10. The first match wins.
    if (entry.size() > name.size() && entry[name.size()] == '=' &&
        SameLetters(entry.substr(0, name.size()), name)) {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

long VorbisInput::Read(float**& channels, int frames) {
  int section = 0;
  // The library points channels at its own buffers, which hold good only until the next read. It
  // may return fewer samples than asked for before the end.
  const long read = ov_read_float(file_, &channels, frames, &section);
  if (read < 0) {
    problem_ = read == OV_HOLE ? L"its pages are damaged or missing (a hole in the data)"
                               : L"its audio data is damaged";
    return -1;
  }
  return read;
}

std::optional<std::wstring> CountDecodedSamples(FileWindow& window, std::int64_t& samples,
                                                VorbisStreamInfo& info) {
  VorbisInput input(window);
  if (auto problem = input.Open()) {
    return problem;
  }
  info = input.Info();
  samples = 0;
  float** channels = nullptr;
  for (;;) {
    const long read = input.Read(channels, 4096);
    if (read < 0) {
      return input.Problem();
    }
    if (read == 0) {
      break;
    }
    samples += read;
  }
  // Asked separately, because a read that stops early can look to the decoder like the end of the
  // stream.
  if (window.Failure()) {
    return L"it could not be read to its end";
  }
  return std::nullopt;
}
