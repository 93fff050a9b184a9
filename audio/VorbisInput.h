#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "FileWindow.h"

struct OggVorbis_File;

struct VorbisStreamInfo {
  int rate = 0;
  int channels = 0;
  // Samples per channel, from the last page's granule position.
  std::int64_t samples = 0;
};

// An Ogg Vorbis stream read through a FileWindow with libvorbisfile, a block
// of samples at a time.
class VorbisInput {
 public:
  explicit VorbisInput(FileWindow& window);
  ~VorbisInput();
  VorbisInput(const VorbisInput&) = delete;
  VorbisInput& operator=(const VorbisInput&) = delete;

  // What is wrong with the stream, or nothing once it is open.
  std::optional<std::wstring> Open();
  const VorbisStreamInfo& Info() const { return info_; }
  // A comment's value (e.g. "LOOPSTART"), matched without case.
  std::optional<std::string> Comment(const std::string& name) const;

  // Up to frames samples of each channel; 0 at the end; -1 when the stream
  // is damaged there (Problem says how).
  long Read(float**& channels, int frames);
  const std::wstring& Problem() const { return problem_; }

 private:
  FileWindow& window_;
  OggVorbis_File* file_ = nullptr;
  bool open_ = false;
  VorbisStreamInfo info_;
  std::wstring problem_;
};

// ASCII letters compared without case, as comment names are.
bool SameLetters(const std::string& a, const std::string& b);

// Decodes the whole stream to count its samples: what a player gets, which
// may differ from what its last page claims. Nothing on success, else why.
std::optional<std::wstring> CountDecodedSamples(FileWindow& window, std::int64_t& samples,
                                                VorbisStreamInfo& info);
