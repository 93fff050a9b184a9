#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "SpawnArguments.h"
#include "TrackCliProcess.h"
#include "common/Utf8.h"
#include "support/OutputText.h"
#include "support/ReferenceContainer.h"
#include "support/ReferenceContainerSuite.h"
#include "support/TempFolder.h"
#include "trackpatch/Bgmlinkg1lbaseinfo.h"

// split reads the container through one buffer: the whole 161 MB container
// costs a few MiB, and a container another program cuts short under the
// reads is a failed read, not the SIGBUS a mapping would give.

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

std::string Text(const fs::path& path) { return ToUtf8(WindowText(path)); }

class TrackCliSplitReads : public ReferenceContainerSuite {
 protected:
  TempFolder work;
  TempFolder scratch;
};

TEST_F(TrackCliSplitReads, AContainerCutShortUnderTheReadsIsAFailedReadNotASignal) {
  const fs::path container = CopyOfReference(work.Path() / "BGMLink.g1l");
  const fs::path out = work.Path() / "out";
  fs::create_directories(out);
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, container.c_str(), IN_ACCESS), 0);
  TrackCliProcess split({L"split", WindowText(container), WindowText(out)}, scratch.Path());
  ASSERT_TRUE(split.Started());
  // The first read of 1 MiB is told at once; 160 more are to come when the
  // container is cut to 1 MiB.
  pollfd ready{watch, POLLIN, 0};
  const bool accessed = poll(&ready, 1, 20000) == 1;
  fs::resize_file(container, 1 << 20);
  close(watch);
  ASSERT_TRUE(accessed);
  ASSERT_TRUE(split.WaitFor(std::chrono::seconds(20)));
  EXPECT_FALSE(split.KilledBySignal());
  EXPECT_EQ(split.ExitCode(), 1);
  const Lines err = SplitLines(split.Err());
  ASSERT_GE(err.size(), 2u) << split.Err();
  EXPECT_EQ(err[0], "FileRead Error! " + Text(container) + " (5: Input/output error)");
  EXPECT_TRUE(err.back().rfind("split failed: ", 0) == 0 ||
              err.back().rfind("split incomplete: ", 0) == 0)
      << err.back();
  // Whatever was written is whole.
  for (std::uint32_t slot = 1; slot <= SlotCount; ++slot) {
    const fs::path track = out / (std::to_string(slot) + ".kvs");
    if (fs::exists(track)) {
      EXPECT_EQ(ReadBytes(track), ReferenceSlot(slot)) << slot;
    }
  }
}

TEST_F(TrackCliSplitReads, SplitOfTheWholeContainerPeaksAtAFewMiB) {
#if defined(__SANITIZE_ADDRESS__)
  // The sibling program is built as this test is; the release tests name theirs.
  if (std::getenv("TRACKKIT_TRACKCLI") == nullptr) {
    GTEST_SKIP() << "the sanitizer's own memory would be measured; the release tests measure this";
  }
#endif
  const fs::path container = CopyOfReference(work.Path() / "BGMLink.g1l");
  const fs::path out = work.Path() / "out";
  fs::create_directories(out);
  // GNU time forks the program from a process of its own: the peak of a
  // child spawned from this test would also count this test's pages, which
  // the child shared until its exec.
  const fs::path peak = scratch.Path() / "peak.txt";
  const SpawnArguments command(
      "/usr/bin/time",
      std::vector<std::string>{"-f", "%M", "-o", peak.string(), TrackCliProgramPath().string(),
                               "split", Text(container), Text(out)});
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  const int spawned =
      posix_spawn(&child, command.Program(), &actions, nullptr, command.Argv(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0) << "no /usr/bin/time (Debian's package time)";
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadBytes(out / "70.kvs"), ReferenceSlot(70));
  // In KiB.
  const std::string text = ReadText(peak);
  ASSERT_FALSE(text.empty());
  const long kib = std::stol(text);
  EXPECT_GT(kib, 0);
  EXPECT_LE(kib, 32 * 1024) << "peak resident " << kib << " KiB";
  RecordProperty("peak_resident_kib", static_cast<int>(kib));
}

}  // namespace
