#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "../RunProgram.h"
#include "SpawnArguments.h"
#include "support/SyntheticBytes.h"
#include "support/TempFolder.h"

extern char** environ;

// A standard stream the program was started without is taken by the null
// device before any file is opened, so that no container, journal or slot
// file can become descriptor 0, 1 or 2 and take a line meant for a stream.
// Seen in the running program: its output goes to a pipe nobody reads, so it
// waits there with its files open, and /proc shows which file holds which
// descriptor.

namespace {

namespace fs = std::filesystem;

std::string LinkOf(pid_t pid, int descriptor) {
  std::error_code error;
  const fs::path target =
      fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(descriptor), error);
  return error ? std::string() : target.string();
}

TEST(NullDeviceTakesClosedStreams, NoFileTheCommandOpensBecomesAStandardStream) {
  TempFolder work;
  const fs::path container = work.Path() / "c.g1l";
  WriteBytes(container, ContainerOf(8, std::vector<std::size_t>(1500, 16), 3));
  fs::create_directories(work.Path() / "tracks");
  const ProgramRun split = RunTrackCliProgram(
      {L"split", WindowText(container), WindowText(work.Path() / "tracks")}, work.Path());
  ASSERT_EQ(split.exitCode, 0) << split.err;
  // Names that look like slot files but are not: a line each on standard
  // output. Folders as slot files: a line each on standard error. Either
  // fills a pipe many times over.
  const fs::path mods = work.Path() / "mods";
  fs::create_directories(mods);
  for (int slot = 1; slot <= 1500; ++slot) {
    WriteBytes(mods / ("0" + std::to_string(slot) + ".kvs"), Bytes(1, std::byte{0}));
    fs::create_directories(mods / (std::to_string(slot) + ".kvs"));
  }
  const SpawnArguments command(
      TrackCliProgramPath(),
      std::vector<std::wstring>{L"patch", L"--slots",
                                WindowText(work.Path() / "tracks" / "bgmlist.txt"),
                                WindowText(container), WindowText(mods)});
  for (const int closed : {0, 1, 2}) {
    SCOPED_TRACE("descriptor " + std::to_string(closed) + " closed");
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(pipe(pipeEnds), 0);
    // The stream that waits: standard output, or standard error when
    // standard output is the one closed.
    const int waiting = closed == 1 ? 2 : 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
      if (descriptor == closed) {
        posix_spawn_file_actions_addclose(&actions, descriptor);
      } else if (descriptor == waiting) {
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], descriptor);
      } else {
        posix_spawn_file_actions_addopen(&actions, descriptor, (work.Path() / "other.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
      }
    }
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, command.Program(), &actions, nullptr, command.Argv(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);

    // Once the container is open, the program is past its start.
    int containerDescriptor = -1;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (containerDescriptor < 0 && std::chrono::steady_clock::now() < limit) {
      for (int descriptor = 0; descriptor < 64; ++descriptor) {
        if (LinkOf(pid, descriptor) == fs::canonical(container).string()) {
          containerDescriptor = descriptor;
        }
      }
    }
    const std::string tookTheClosed = LinkOf(pid, closed);
    // Fills its pipe, then waits on it: still running.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const bool stillRunning = waitpid(pid, nullptr, WNOHANG) == 0;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(pipeEnds[0]);

    EXPECT_TRUE(stillRunning) << "the program did not wait on its full pipe";
    EXPECT_GT(containerDescriptor, 2);
    EXPECT_EQ(tookTheClosed, "/dev/null");
  }
}

}  // namespace
