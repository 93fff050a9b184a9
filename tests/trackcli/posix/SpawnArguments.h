#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "../RunProgram.h"
#include "common/Utf8.h"

// A program and its arguments as posix_spawn takes them: byte strings, the
// program's first, and the null-ended list of pointers to them.
class SpawnArguments {
 public:
  // The arguments in UTF-8.
  SpawnArguments(const std::filesystem::path& program, const std::vector<std::wstring>& arguments)
      : texts_{program.string()} {
    for (const std::wstring& argument : arguments) {
      texts_.push_back(ToUtf8(argument));
    }
    PointAtTexts();
  }
  // The arguments as raw bytes, valid UTF-8 or not.
  SpawnArguments(const std::filesystem::path& program, const std::vector<std::string>& arguments)
      : texts_{program.string()} {
    texts_.insert(texts_.end(), arguments.begin(), arguments.end());
    PointAtTexts();
  }
  // The pointers point into texts_.
  SpawnArguments(const SpawnArguments&) = delete;
  SpawnArguments& operator=(const SpawnArguments&) = delete;

  const char* Program() const { return texts_.front().c_str(); }
  char* const* Argv() const { return argv_.data(); }

 private:
  void PointAtTexts() {
    for (std::string& text : texts_) {
      argv_.push_back(text.data());
    }
    argv_.push_back(nullptr);
  }

  std::vector<std::string> texts_;
  std::vector<char*> argv_;
};

// The command-line tool given arguments as raw bytes; otherwise as
// RunTrackCliProgram. standardOutput, when not -1, is the descriptor its
// standard output writes to.
ProgramRun RunTrackCliWithBytes(const std::vector<std::string>& arguments,
                                const std::filesystem::path& scratch, int standardOutput = -1);
