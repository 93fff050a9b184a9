#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

using Bytes = std::vector<std::byte>;

// A fresh folder under the system's temporary folder, removed with everything
// in it when the test ends.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // A path inside the folder, as a window text.
  std::wstring Text(const std::filesystem::path& relative = {}) const;

 private:
  std::filesystem::path path_;
};

// A path as the text a user would type into an edit box.
std::wstring WindowText(const std::filesystem::path& path);

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes);
Bytes ReadBytes(const std::filesystem::path& path);
// The file's bytes as they are, in a string; empty if it cannot be read.
std::string ReadText(const std::filesystem::path& path);
Bytes AsciiBytes(const std::string& text);
