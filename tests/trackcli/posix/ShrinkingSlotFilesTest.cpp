#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "TrackCliProcess.h"
#include "common/SystemErrorText.h"
#include "common/Utf8.h"
#include "support/OutputText.h"
#include "support/ReferenceContainer.h"
#include "support/TempFolder.h"
#include "trackpatch/Bgmlinkg1lbaseinfo.h"

// Another program truncates the slot files once the patch has checked them
// and written its journal, or half way through the copy, so the copy's reads
// of them come up short; or it changes their bytes. The patch must report
// the slot it was at and keep the journal for recover, in the optimised
// build as in the sanitizer one, and never die of a signal.

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Files of one folder closed after writing or renamed into it, by name.
class FolderWatch {
 public:
  explicit FolderWatch(const fs::path& folder)
      : descriptor_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (descriptor_ >= 0 &&
        inotify_add_watch(descriptor_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
      close(descriptor_);
      descriptor_ = -1;
    }
  }
  ~FolderWatch() {
    if (descriptor_ >= 0) {
      close(descriptor_);
    }
  }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  bool Watching() const { return descriptor_ >= 0; }

  // True as soon as a file of that name is complete; false if the process
  // ended first or the limit passed.
  bool WaitForFile(const std::string& name, TrackCliProcess& process, milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      pollfd ready{descriptor_, POLLIN, 0};
      if (poll(&ready, 1, 5) > 0 && Seen(name)) {
        return true;
      }
      if (process.WaitFor(milliseconds(0))) {
        return Seen(name);
      }
    }
    return false;
  }

 private:
  bool Seen(const std::string& name) {
    alignas(inotify_event) char buffer[4096];
    bool seen = false;
    for (ssize_t got; (got = read(descriptor_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        seen = seen || (event->len > 0 && name == event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return seen;
  }

  int descriptor_;
};

// The byte of a file at an offset, or -1.
int ByteAt(const fs::path& path, std::uint64_t offset) {
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  unsigned char byte = 0;
  const bool read = file >= 0 && pread(file, &byte, 1, static_cast<off_t>(offset)) == 1;
  if (file >= 0) {
    close(file);
  }
  return read ? byte : -1;
}

constexpr unsigned char kStreamByte = 0xEE;
// Where the changed slot files differ from what the patch checked.
constexpr std::uint64_t kChangedAt = 5000;

class TrackCliShrinkingSlotFiles : public ::testing::Test {
 protected:
  enum class Change { Emptied, OneByteChanged, Replaced };

  // The reference container and a slot file filling every slot.
  void SetUp() override {
    WriteReferenceContainer(ContainerPath());
    fs::create_directories(Mods());
    std::uint32_t largest = 0;
    for (std::uint32_t slot = 1; slot <= SlotCount; ++slot) {
      largest = std::max(largest, SlotSize(slot));
    }
    const Bytes stream(largest, std::byte{kStreamByte});
    for (std::uint32_t slot = 1; slot <= SlotCount; ++slot) {
      std::ofstream out(SlotFile(slot), std::ios::binary);
      out.write(reinterpret_cast<const char*>(stream.data()),
                static_cast<std::streamsize>(SlotSize(slot)));
    }
  }

  fs::path ContainerPath() const { return folder.Path() / "BGMLink.g1l"; }
  std::wstring Container() const { return WindowText(ContainerPath()); }
  fs::path JournalPath() const { return folder.Path() / "BGMLink.g1l.journal"; }
  fs::path Mods() const { return folder.Path() / "mods"; }
  fs::path SlotFile(std::uint32_t slot) const { return Mods() / (std::to_string(slot) + ".kvs"); }

  // Patches every slot and, while the patch is stopped, empties every slot
  // file: once the journal is complete, or once the copy has begun to write
  // slot `copying`. The patch must then fail the slot it was at, keep its
  // journal and stop; recover must give back the original container.
  void EmptyTheSlotFilesUnderThePatch(std::uint32_t copying) {
    ChangeTheSlotFilesUnderThePatch(
        copying, [&](std::uint32_t slot) { fs::resize_file(SlotFile(slot), 0); }, Change::Emptied);
  }

  // Stops the patch once its journal is complete (and, if copying, once the
  // copy has begun to write that slot), does change(slot) to every slot
  // file, and lets it go on to its end. False if that could not be done.
  template <typename Changer>
  bool StopAndChange(std::uint32_t copying, TrackCliProcess& patch, FolderWatch& watch,
                     Changer&& change) {
    const bool journalWritten =
        watch.WaitForFile(JournalPath().filename().string(), patch, std::chrono::seconds(60));
    EXPECT_TRUE(journalWritten) << "the patch wrote no journal; it said: " << patch.Err();
    if (!journalWritten) {
      return false;
    }
    if (copying > 0) {
      const std::uint64_t start = SlotOffsets[copying - 1];
      const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
      while (ByteAt(ContainerPath(), start) != kStreamByte && !patch.WaitFor(milliseconds(0)) &&
             Clock::now() < deadline) {
      }
    }
    if (!patch.Stop()) {
      ADD_FAILURE() << "the patch ended before it could be stopped, exit code " << patch.ExitCode()
                    << ": " << patch.Err();
      return 0;
    }
    for (std::uint32_t slot = 1; slot <= SlotCount; ++slot) {
      change(slot);
    }
    patch.Continue();
    return patch.WaitFor(std::chrono::seconds(60));
  }

  // The patch must fail the slot it was at, named for what happened, keep
  // its journal and stop; recover must give back the original container.
  template <typename Changer>
  void ChangeTheSlotFilesUnderThePatch(std::uint32_t copying, Changer&& change, Change what) {
    FolderWatch watch(folder.Path());
    ASSERT_TRUE(watch.Watching());
    TrackCliProcess patch({L"patch", Container(), WindowText(Mods())}, scratch.Path());
    ASSERT_TRUE(patch.Started());
    ASSERT_TRUE(StopAndChange(copying, patch, watch, change));

    const std::string err = patch.Err();
    ASSERT_FALSE(patch.KilledBySignal()) << "the patch died of a signal; it said: " << err;
    EXPECT_EQ(patch.ExitCode(), 1) << err;
    // Which slot the copy was at depends on the moment of the stop.
    std::vector<std::string> failed;
    for (const std::string& line : SplitLines(err)) {
      if (line.rfind("slot ", 0) == 0) {
        failed.push_back(line);
      }
    }
    ASSERT_EQ(failed.size(), 1u) << "one slot fails, and the copy stops there: " << err;
    const unsigned long slot = std::stoul(failed[0].substr(5));
    std::cout << "the copy was at slot " << slot << " when the files were changed\n";
    EXPECT_GE(slot, std::max(copying, 1u));
    EXPECT_LE(slot, SlotCount);
    const auto number = static_cast<std::uint32_t>(slot);
    const std::uint64_t start = SlotOffsets[number - 1];
    if (what == Change::Emptied) {
      // Named where it happened: the read of the slot file came up short.
      EXPECT_EQ(failed[0], "slot " + std::to_string(slot) + ": FileRead Error! " +
                               SlotFile(number).string() +
                               " (5: " + ToUtf8(DescribeSystemError(EIO)) + "); not imported");
    } else {
      EXPECT_EQ(failed[0], "slot " + std::to_string(slot) + ": " + SlotFile(number).string() +
                               " changed after it was checked; the patch stopped there; not "
                               "imported");
    }
    if (what == Change::OneByteChanged) {
      // The chunks before the changed one are written, not the changed one.
      const std::uint64_t changedChunk = (start + kChangedAt) / 4096 * 4096;
      if (changedChunk > start) {
        EXPECT_EQ(ByteAt(ContainerPath(), start), kStreamByte);
      }
      EXPECT_NE(ByteAt(ContainerPath(), changedChunk), kStreamByte);
    }
    if (what == Change::Replaced) {
      // Not one byte of the other file, though it holds the same bytes.
      EXPECT_NE(ByteAt(ContainerPath(), start), kStreamByte);
    }
    EXPECT_NE(err.find("run trackcli recover " + ToUtf8(Container())), std::string::npos) << err;
    // The slots before it were copied whole and said so.
    std::vector<std::string> replaced;
    for (const std::string& line : SplitLines(patch.Out())) {
      if (line.rfind("slot ", 0) == 0) {
        replaced.push_back(line.substr(0, line.find(',')));
      }
    }
    std::vector<std::string> expected;
    for (unsigned long before = 1; before < slot; ++before) {
      expected.push_back("slot " + std::to_string(before) + ": replaced");
    }
    EXPECT_EQ(replaced, expected);
    ASSERT_TRUE(fs::exists(JournalPath()));

    const BoundedRun recover =
        RunTrackCliBounded({L"recover", Container()}, scratch.Path(), std::chrono::seconds(60));
    EXPECT_EQ(recover.exitCode, 0) << recover.err;
    EXPECT_EQ(DifferenceFromReference(ContainerPath()), "");
    EXPECT_FALSE(fs::exists(JournalPath()));
  }

  TempFolder folder;
  TempFolder scratch;
};

TEST_F(TrackCliShrinkingSlotFiles, EmptiedOnceTheJournalIsWrittenTheyFailTheFirstSlotCopied) {
  EmptyTheSlotFilesUnderThePatch(0);
}

// Half the container is patched and one slot part copied when the rest faults.
TEST_F(TrackCliShrinkingSlotFiles, EmptiedHalfWayThroughTheCopyTheyFailTheSlotBeingCopied) {
  EmptyTheSlotFilesUnderThePatch(SlotCount / 2);
}

// A byte changed after the journal took the checksums: the copy writes only
// the chunks the journal knows and stops at the changed one.
TEST_F(TrackCliShrinkingSlotFiles, ChangedOnceTheJournalIsWrittenTheCopyStopsAtTheChangedChunk) {
  ChangeTheSlotFilesUnderThePatch(
      0,
      [&](std::uint32_t slot) {
        std::fstream file(SlotFile(slot), std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(static_cast<std::streamoff>(kChangedAt));
        file.put(static_cast<char>(0x11));
      },
      Change::OneByteChanged);
}

// Another file put in the slot file's place after it was checked is not
// the file the journal read, even with the same bytes: the patch stops
// there, writing none of it.
TEST_F(TrackCliShrinkingSlotFiles, ReplacedOnceTheJournalIsWrittenTheCopyWritesNoneOfTheOther) {
  ChangeTheSlotFilesUnderThePatch(
      0,
      [&](std::uint32_t slot) {
        const fs::path other = Mods() / (std::to_string(slot) + ".other");
        {
          std::ofstream out(other, std::ios::binary);
          const std::string bytes(fs::file_size(SlotFile(slot)), static_cast<char>(kStreamByte));
          out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        fs::rename(other, SlotFile(slot));
      },
      Change::Replaced);
}

}  // namespace
