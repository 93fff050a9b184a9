/*
 * Makes an image file, formats it and mounts it through a FUSE driver that runs as a child
 * process, with the tools' output gathered in a log. The constructor stops at the first step that
 * fails and leaves the reason in whyNot_. driver_ holds the child's id from its start until it has
 * ended, then -1; Unmount() goes by it and by loopDevice_ to know what there is to undo. For exFAT
 * the loop device has to be there before the driver starts and may go only after the driver has
 * ended.
 */
#include "support/posix/CaseBlindDisk.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The tools live in the sbin folders, which a test's PATH may lack.
char kPath[] = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// Cuts a long log to its last 2000 bytes, since a failing tool tends to say why at the end. A log
// that cannot be read gives an empty text.
std::string Tail(const fs::path& log) {
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

// Starts the command with its output appended to the log; -1 if it could
// not be started.
pid_t Spawn(const std::vector<std::string>& command, const fs::path& output) {
  std::vector<char*> argv;
  for (const std::string& part : command) {
    // The pointers lead into command's own strings, so command must stay unchanged until the spawn
    // call is done.
    argv.push_back(const_cast<char*>(part.c_str()));
  }
  argv.push_back(nullptr);
  char* envp[] = {kPath, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // O_APPEND lets one command after another add to the same log. Standard error is made a copy of
  // descriptor 1, so this open has to come before the dup2 below.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t child = -1;
  const int started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  return started == 0 ? child : -1;
}

// The process's exit status once it ended within the limit; -1 if it was
// still running (it is killed then) or ended by a signal.
int WaitFor(pid_t child, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  int status = 0;
  // WNOHANG gives 0 while the child still runs. After a kill, the blocking waitpid collects the
  // child, so that no zombie is left.
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A mounted file system has a device number of its own, so the folder's differs from its parent's
// once the mount is there. If either stat fails, the answer is false.
bool IsMountPoint(const fs::path& path) {
  struct stat self {};
  struct stat parent {};
  return stat(path.c_str(), &self) == 0 && stat(path.parent_path().c_str(), &parent) == 0 &&
         self.st_dev != parent.st_dev;
}

}  // namespace

const char* FormatName(CaseBlindFormat format) {
  return format == CaseBlindFormat::ExFat ? "exFAT" : "FAT";
}

CaseBlindDisk::CaseBlindDisk(CaseBlindFormat format, const fs::path& folder, std::uint64_t bytes)
    : format_(format),
      image_(folder / "disk.img"),
      mountPoint_(folder / "disk"),
      log_(folder / "disk.log") {
  fs::create_directories(mountPoint_);
  // Checked before any image is made, because without this device no driver could mount it.
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    whyNot_ = std::string("/dev/fuse cannot be opened (") + std::strerror(errno) +
              "): FUSE is missing here";
    return;
  }
  // resize_file needs a file that exists, so an empty one is made first and then stretched to the
  // size.
  std::ofstream(image_).close();
  fs::resize_file(image_, bytes);
  const bool made = format_ == CaseBlindFormat::ExFat
                        ? Run("mkfs.exfat", {"mkfs.exfat", image_.string()})
                        : Run("mkfs.fat", {"mkfs.fat", "-F", "32", image_.string()});
  if (made) {
    Mount();
  }
}

CaseBlindDisk::~CaseBlindDisk() { Unmount(); }

bool CaseBlindDisk::Run(const std::string& step, const std::vector<std::string>& command) {
  const pid_t child = Spawn(command, log_);
  if (child < 0) {
    whyNot_ = step + " could not be started (is its package installed? scripts/bootstrap)";
    return false;
  }
  const int status = WaitFor(child, std::chrono::seconds(60));
  if (status != 0) {
    whyNot_ = step + " failed (status " + std::to_string(status) + "): " + Tail(log_);
    return false;
  }
  return true;
}

bool CaseBlindDisk::Mount() {
  std::vector<std::string> driver;
  if (format_ == CaseBlindFormat::ExFat) {
    // As root the exFAT driver takes only a block device.
    const fs::path device = image_.string() + ".loop";
    // losetup's output is appended to this file and the device name is read from its first line. A
    // file left by an earlier Mount() would give the old device again.
    fs::remove(device);
    const pid_t child = Spawn({"losetup", "--find", "--show", image_.string()}, device);
    if (child < 0 || WaitFor(child, std::chrono::seconds(30)) != 0) {
      whyNot_ = "losetup failed: " + Tail(device) + Tail(log_);
      return false;
    }
    std::ifstream in(device);
    std::getline(in, loopDevice_);
    // -d keeps the driver in the foreground, so that its end can be awaited.
    driver = {"mount.exfat-fuse", "-d", loopDevice_, mountPoint_.string()};
  } else {
    // -s: the FAT driver is not safe with several threads.
    driver = {"fusefat", "-f", "-s", "-o", "rw+", image_.string(), mountPoint_.string()};
  }
  driver_ = Spawn(driver, log_);
  if (driver_ < 0) {
    whyNot_ = driver[0] + " could not be started (is its package installed? scripts/bootstrap)";
    return false;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  // The mount shows only on the folder itself, so it is polled every 20 ms for up to 30 seconds. A
  // driver that ends early is noticed by waitpid and stops the wait at once.
  while (!IsMountPoint(mountPoint_)) {
    int status = 0;
    if (waitpid(driver_, &status, WNOHANG) == driver_ || Clock::now() >= deadline) {
      if (Clock::now() >= deadline) {
        kill(driver_, SIGKILL);
        waitpid(driver_, &status, 0);
      }
      driver_ = -1;
      whyNot_ = driver[0] + " did not mount " + mountPoint_.string() + ": " + Tail(log_);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void CaseBlindDisk::Unmount() {
  if (driver_ > 0) {
    // A process of the test may still hold a file there for a moment.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (umount2(mountPoint_.c_str(), 0) != 0 && errno == EBUSY && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (IsMountPoint(mountPoint_)) {
      // Still busy after the wait: a lazy unmount takes the disk out of the folder tree now and
      // finishes when the last open file is closed.
      umount2(mountPoint_.c_str(), MNT_DETACH);
    }
    WaitFor(driver_, std::chrono::seconds(60));
    driver_ = -1;
  }
  // Asked apart from driver_, so a loop device is also given back when the driver never started or
  // never mounted.
  if (!loopDevice_.empty()) {
    if (const pid_t child = Spawn({"losetup", "--detach", loopDevice_}, log_); child > 0) {
      WaitFor(child, std::chrono::seconds(30));
    }
    loopDevice_.clear();
  }
}

// For exFAT the image may come back on another loop device, as losetup picks a free one each time;
// Path() stays the same.
bool CaseBlindDisk::Remount() {
  Unmount();
  return Mount();
}
