#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// A tmpfs of the given size mounted on path (made if missing) for the
// object's life: a real disk that fills up. Only root may mount; a test that
// needs one skips with WhyNot() when it is not Mounted().
class SmallDisk {
 public:
  SmallDisk(std::filesystem::path path, std::uint64_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  std::string WhyNot() const;
  const std::filesystem::path& Path() const { return path_; }

  // Writes the file "filler" a page at a time until the disk takes no more:
  // not one block is left.
  void Fill() const;

 private:
  std::filesystem::path path_;
  std::uint64_t bytes_;
  bool mounted_ = false;
  int error_ = 0;
};
