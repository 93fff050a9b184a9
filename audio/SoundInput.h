#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "FileWindow.h"

struct sf_private_tag;

struct SoundInfo {
  int rate = 0;
  int channels = 0;
  // Frames the file says it holds; an estimate for some formats (MP3).
  std::int64_t frames = 0;
  // "FLAC", "WAV", ... as libsndfile names the major format.
  std::wstring format;
};

// An audio file read with libsndfile through a FileWindow, interleaved
// floats a block at a time.
class SoundInput {
 public:
  explicit SoundInput(FileWindow& window);
  ~SoundInput();
  SoundInput(const SoundInput&) = delete;
  SoundInput& operator=(const SoundInput&) = delete;

  // What is wrong with the file, or nothing once it is open.
  std::optional<std::wstring> Open();
  const SoundInfo& Info() const { return info_; }
  // The first loop of a WAV's or AIFF's sampler chunk, in frames.
  std::optional<std::int64_t> SamplerLoopStart() const;

  // Up to frames frames into interleaved; 0 at the end; -1 when the file is
  // damaged there (Problem says how).
  std::int64_t Read(float* interleaved, std::int64_t frames);
  const std::wstring& Problem() const { return problem_; }

 private:
  FileWindow& window_;
  sf_private_tag* file_ = nullptr;
  SoundInfo info_;
  std::wstring problem_;
};

// The LOOPSTART comment of an Ogg or FLAC file, in its frames, if it has a
// plain decimal one.
std::optional<std::int64_t> LoopStartComment(FileWindow& window);
