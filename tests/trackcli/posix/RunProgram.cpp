/*
 * Runs a program as a child process with its standard streams arranged for a test, waits for it to
 * end, and hands back its exit code and whatever text it wrote to files in a scratch folder. The
 * public functions differ in how they set up the streams: captured, sent to a caller's descriptor
 * or file, made to fail on write, or closed. They all funnel into one spawn helper, which blocks
 * until the child ends. A descriptor opened here for the child stays open in this process until
 * that helper returns and is closed afterwards.
 */
#include "../RunProgram.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "SpawnArguments.h"
#include "support/TempFolder.h"

namespace {

// Standard output: the file at outPath, or the descriptor outDescriptor.
// The descriptor closed, if any, is closed in the child instead; standard
// error is errDescriptor when one is given.
ProgramRun Spawn(const SpawnArguments& command, const std::filesystem::path& scratch,
                 int outDescriptor, int closed = -1, int errDescriptor = -1) {
  // The names are the same on every call and O_TRUNC empties them, so one scratch folder serves
  // several runs in turn, but not two at once.
  const std::filesystem::path outPath = scratch / "stdout.txt";
  const std::filesystem::path errPath = scratch / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (closed == STDOUT_FILENO) {
    posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
  } else if (outDescriptor < 0) {
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  } else {
    // The duplicate at descriptor 1 does not inherit O_CLOEXEC, so it survives into the program
    // while the caller's close-on-exec original does not.
    posix_spawn_file_actions_adddup2(&actions, outDescriptor, 1);
  }
  if (closed == STDERR_FILENO) {
    posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
  } else if (errDescriptor >= 0) {
    posix_spawn_file_actions_adddup2(&actions, errDescriptor, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  if (closed == STDIN_FILENO) {
    posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
  }
  pid_t child = 0;
  ProgramRun run;
  if (posix_spawn(&child, command.Program(), &actions, nullptr, command.Argv(), environ) == 0) {
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit status and is reported as -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // Read only after the wait, when the child has finished writing, and only if this run sent the
  // stream to its file; otherwise a file left by an earlier run could be taken for this one's
  // output.
  run.out = outDescriptor < 0 && closed != STDOUT_FILENO ? ReadText(outPath) : "";
  run.err = closed != STDERR_FILENO && errDescriptor < 0 ? ReadText(errPath) : "";
  return run;
}

}  // namespace

ProgramRun RunProgram(const std::filesystem::path& program,
                      const std::vector<std::wstring>& arguments,
                      const std::filesystem::path& scratch) {
  return Spawn(SpawnArguments(program, arguments), scratch, -1);
}

ProgramRun RunTrackCliWithBytes(const std::vector<std::string>& arguments,
                                const std::filesystem::path& scratch, int standardOutput) {
  return Spawn(SpawnArguments(TrackCliProgramPath(), arguments), scratch, standardOutput);
}

ProgramRun RunTrackCliLosingOutput(const std::vector<std::wstring>& arguments,
                                   const std::filesystem::path& scratch, LostOutput how) {
  if (how == LostOutput::FullDisk) {
    // Every write to /dev/full fails with ENOSPC, as on a disk with no space left.
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ProgramRun run = Spawn(SpawnArguments(TrackCliProgramPath(), arguments), scratch, full);
    close(full);
    return run;
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    return {};
  }
  // With no reader left before the child starts, its first write to the pipe raises SIGPIPE or
  // fails with EPIPE.
  close(ends[0]);
  // The test must see the write fail, not die of the signal with the child.
  ProgramRun run = Spawn(SpawnArguments(TrackCliProgramPath(), arguments), scratch, ends[1]);
  close(ends[1]);
  return run;
}

ProgramRun RunTrackCliWithout(StandardStream stream, MissingStream how,
                              const std::vector<std::wstring>& arguments,
                              const std::filesystem::path& scratch) {
  if (how == MissingStream::InvalidHandle) {
    return {};
  }
  const int closed = stream == StandardStream::Input    ? STDIN_FILENO
                     : stream == StandardStream::Output ? STDOUT_FILENO
                                                        : STDERR_FILENO;
  return Spawn(SpawnArguments(TrackCliProgramPath(), arguments), scratch, -1, closed);
}

ProgramRun RunTrackCliWithStreamOn(StreamsOnFile streams, const std::filesystem::path& file,
                                   StreamOpening how, const std::vector<std::wstring>& arguments,
                                   const std::filesystem::path& scratch) {
  // O_RDWR without O_TRUNC keeps the file's content and starts writing at offset 0, over it;
  // Append adds after it.
  const int flags = how == StreamOpening::Append ? O_WRONLY | O_APPEND : O_RDWR;
  const int opened = open(file.c_str(), flags | O_CLOEXEC);
  if (opened < 0) {
    ADD_FAILURE() << "cannot open " << file;
    return {};
  }
  // When both streams go to the file they share one open file description, hence one offset, so
  // neither overwrites the other's text.
  const int out = streams != StreamsOnFile::Error ? opened : -1;
  const int err = streams != StreamsOnFile::Output ? opened : -1;
  ProgramRun run = Spawn(SpawnArguments(TrackCliProgramPath(), arguments), scratch, out, -1, err);
  close(opened);
  return run;
}

std::filesystem::path TrackCliProgramPath() {
  const char* named = std::getenv("TRACKKIT_TRACKCLI");
  // A variable set to an empty string counts as unset. The fallback starts from the folder of the
  // running test executable, so the working directory does not matter.
  const std::filesystem::path program =
      named != nullptr && *named != '\0'
          ? std::filesystem::path(named)
          : std::filesystem::read_symlink("/proc/self/exe").parent_path() / TRACKCLI_RELATIVE_PATH;
  // Without the program a test whose expected exit code happens to match -1
  // would pass; a missing build must show as a failure.
  if (access(program.c_str(), X_OK) != 0) {
    ADD_FAILURE() << "no trackcli to run at " << program;
  }
  return program;
}
