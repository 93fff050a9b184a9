#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The file systems of SD cards and USB drives, as this kernel reaches them:
// through a FUSE driver, for which each spelling of a name is an inode of
// its own.
enum class CaseBlindFormat { ExFat, Fat };

const char* FormatName(CaseBlindFormat format);

// An image file of the given size in folder, made with the format's mkfs and
// mounted on folder/disk through its FUSE driver (exFAT on a loop device)
// for the object's life: unmounted, and the driver and the loop device gone,
// when it ends, whatever the test did. Only root may mount; where that, the
// tools or /dev/fuse are missing, Mounted() is false and WhyNot() says which
// step failed and its output.
class CaseBlindDisk {
 public:
  CaseBlindDisk(CaseBlindFormat format, const std::filesystem::path& folder, std::uint64_t bytes);
  ~CaseBlindDisk();
  CaseBlindDisk(const CaseBlindDisk&) = delete;
  CaseBlindDisk& operator=(const CaseBlindDisk&) = delete;

  bool Mounted() const { return driver_ > 0; }
  std::string WhyNot() const { return whyNot_; }
  const std::filesystem::path& Path() const { return mountPoint_; }

  // Unmounts, waits for the driver to have written everything and ended, and
  // mounts the image again: what it holds now, with no page cache of before.
  bool Remount();

 private:
  bool Mount();
  void Unmount();
  // Runs a tool to its end, its output into the log; false, with WhyNot(),
  // unless it exited 0.
  bool Run(const std::string& step, const std::vector<std::string>& command);

  CaseBlindFormat format_;
  std::filesystem::path image_;
  std::filesystem::path mountPoint_;
  std::filesystem::path log_;
  std::string loopDevice_;
  pid_t driver_ = -1;
  std::string whyNot_;
};
