#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../RunProgram.h"
#include "UnderUlimit.h"
#include "support/TempFolder.h"

// The built program under an address-space limit that runs out while the
// journal is written: the journal, never marked complete, is gone when the
// command has stopped, the container unchanged, and the next patch runs.
// The folder is watched (inotify) to know which runs came that far; the
// limits are searched, as where memory runs out moves with the machine.

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSlotSize = std::size_t{64} << 20;
constexpr int kStepKib = 64;
// How far below the least limit that lets the patch through to look: what
// the journal's pass allocates while it writes (its checksums of the new
// bytes alone take 128 KiB for this slot) comes last.
constexpr int kScanKib = 1024;

// The journal's name created, and removed, in a folder while it is watched.
class JournalWatch {
 public:
  explicit JournalWatch(const fs::path& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) {
      inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_DELETE);
    }
  }
  ~JournalWatch() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  JournalWatch(const JournalWatch&) = delete;
  JournalWatch& operator=(const JournalWatch&) = delete;

  bool Watching() const { return fd_ >= 0; }

  // Whether the journal was created since the last call.
  bool JournalCreated() {
    bool created = false;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if ((event->mask & IN_CREATE) != 0 && event->len > 0 &&
            std::strcmp(event->name, "c.g1l.journal") == 0) {
          created = true;
        }
        at += sizeof(inotify_event) + event->len;
      }
    }
    return created;
  }

 private:
  int fd_;
};

// 64 MiB a time, at the speed of the disk rather than of a byte's loop.
void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Read(const fs::path& path) {
  std::string bytes(static_cast<std::size_t>(fs::file_size(path)), '\0');
  std::ifstream(path, std::ios::binary)
      .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

TEST(JournalOutOfMemory, AJournalCutOffByMemoryRunningOutIsRemovedOnTheWayOut) {
  TempFolder work;
  TempFolder scratch;
  if (RunTrackCliUnderUlimit(L"-v 16384", {L"--version"}, scratch.Path()).exitCode != 0) {
    GTEST_SKIP() << "this trackcli cannot start under ulimit -v 16384 (a sanitizer build?); the "
                    "release build's tests run it";
  }
  // One slot of 64 MiB read through its track list, and a slot file that
  // fills it with other bytes.
  const std::string header(304, 'h');
  std::string container = header + "KOVS" + std::string(kSlotSize - 4, 'a');
  Write(work.Path() / "c.g1l", container);
  char list[64];
  std::snprintf(list, sizeof list, "1 %08zX~%08zX %08zX\r\n", header.size(),
                header.size() + kSlotSize, kSlotSize);
  Write(work.Path() / "list.txt", list);
  std::string stream = "KOVS";
  while (stream.size() < kSlotSize - 4096) {
    stream += "0123456789";
  }
  fs::create_directories(work.Path() / "mods");
  Write(work.Path() / "mods" / "1.kvs", stream);
  const std::vector<std::wstring> patch = {L"patch", L"--slots", work.Text("list.txt"),
                                           work.Text("c.g1l"), work.Text("mods")};
  // With one malloc arena: each thread's own would take 64 MiB of address
  // space or none, as the threads happen to come, and the limit at which
  // memory runs out would move from run to run.
  const auto runLimited = [&](int kib) {
    return RunTrackCliUnderUlimit(
        L"-v " + std::to_wstring(kib) + L" && export GLIBC_TUNABLES=glibc.malloc.arena_max=1",
        patch, scratch.Path());
  };
  // Memory may also run out once the journal is complete, in the copy: that
  // journal stays, for recover. One never marked complete must not.
  const fs::path journal = work.Path() / "c.g1l.journal";
  const auto completeJournalLeft = [&] {
    if (!fs::exists(journal)) {
      return false;
    }
    EXPECT_EQ(Read(journal).substr(0, 8), "TKJOURN2") << "a journal never marked complete";
    EXPECT_EQ(RunTrackCliProgram({L"recover", work.Text("c.g1l")}, scratch.Path()).exitCode, 0);
    fs::remove(journal);
    Write(work.Path() / "c.g1l", container);
    return true;
  };
  JournalWatch watch(work.Path());
  ASSERT_TRUE(watch.Watching()) << std::strerror(errno);

  // The least limit, to kStepKib, under which the patch goes through: it
  // fails at 8 MiB and passes at 64.
  int failing = 8192;
  int passing = 65536;
  ASSERT_EQ(runLimited(passing).exitCode, 0);
  Write(work.Path() / "c.g1l", container);
  while (passing - failing > kStepKib) {
    const int middle = (failing + passing) / 2;
    if (runLimited(middle).exitCode == 0) {
      passing = middle;
      Write(work.Path() / "c.g1l", container);
    } else {
      failing = middle;
      completeJournalLeft();
    }
  }
  watch.JournalCreated();

  // Below it, each run that stopped after the journal was made.
  int cutOff = 0;
  for (int kib = passing - kStepKib; kib > passing - kScanKib; kib -= kStepKib) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kib));
    const ProgramRun run = runLimited(kib);
    if (!watch.JournalCreated()) {
      continue;
    }
    if (run.exitCode == 0) {
      Write(work.Path() / "c.g1l", container);
      continue;
    }
    if (completeJournalLeft()) {
      continue;
    }
    ++cutOff;
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "trackcli: patch stopped: out of memory (std::bad_alloc)\n");
    EXPECT_TRUE(Read(work.Path() / "c.g1l") == container) << "the container changed";
  }
  EXPECT_GT(cutOff, 0) << "no run stopped while the journal was written, below ulimit -v "
                       << passing;

  // Nothing stands in the way of the next patch.
  const ProgramRun next = RunTrackCliProgram(patch, scratch.Path());
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_TRUE(Read(work.Path() / "c.g1l") ==
              header + stream + container.substr(header.size() + stream.size()));
}

}  // namespace
