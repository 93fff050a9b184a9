/*
 * Runs the tool as a child process through posix_spawn and follows it with waitpid. Its output
 * goes to two files in the scratch folder, which can be read back even while it runs. Both places
 * that learn of the child's end pass the status to RecordEnd, and the flag set there keeps later
 * calls from waiting on or signalling a pid the system may have reused.
 */
#include "TrackCliProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "../RunProgram.h"
#include "SpawnArguments.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

TrackCliProcess::TrackCliProcess(const std::vector<std::wstring>& arguments,
                                 const fs::path& scratch)
    : scratch_(scratch) {
  const SpawnArguments command(TrackCliProgramPath(), arguments);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is closed off too: a program that reads it would hang.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // A later run with the same scratch folder truncates these files, so read the output before
  // starting one.
  posix_spawn_file_actions_addopen(&actions, 1, (scratch / "stdout.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (scratch / "stderr.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = -1;
  // On failure pid_ stays -1 and Started() is false; the guards on it matter, as kill(-1, ...)
  // would signal every process it may reach.
  if (posix_spawn(&child, command.Program(), &actions, nullptr, command.Argv(), environ) == 0) {
    pid_ = child;
  }
  posix_spawn_file_actions_destroy(&actions);
}

TrackCliProcess::~TrackCliProcess() {
  if (Started() && !ended_) {
    Kill();
  }
}

void TrackCliProcess::Reap(int options) {
  int status = 0;
  if (waitpid(pid_, &status, options) == pid_) {
    RecordEnd(status);
  }
}

void TrackCliProcess::RecordEnd(int status) {
  ended_ = true;
  signaled_ = WIFSIGNALED(status);
  endingSignal_ = signaled_ ? WTERMSIG(status) : 0;
  // Exit code 1 gives 1 here and ending signal 0; death by SIGTERM gives -1 and 15.
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool TrackCliProcess::WaitFor(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (Started() && !ended_) {
    // Polling comes before the deadline check, so a limit of 0 still looks once, without sleeping.
    Reap(WNOHANG);
    if (ended_ || std::chrono::steady_clock::now() >= deadline) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return ended_;
}

void TrackCliProcess::Kill() {
  if (!Started() || ended_) {
    return;
  }
  // An ended but unreaped process is a zombie: the signal does nothing to it.
  kill(pid_, SIGKILL);
  Reap(0);
}

bool TrackCliProcess::Stop() {
  if (!Started() || ended_) {
    return false;
  }
  kill(pid_, SIGSTOP);
  int status = 0;
  // WUNTRACED makes waitpid return for a stop too. If it reports an end instead, that status is
  // consumed here and must be recorded now.
  if (waitpid(pid_, &status, WUNTRACED) != pid_) {
    return false;
  }
  if (WIFSTOPPED(status)) {
    return true;
  }
  RecordEnd(status);
  return false;
}

void TrackCliProcess::Continue() {
  if (Started() && !ended_) {
    kill(pid_, SIGCONT);
  }
}

void TrackCliProcess::Signal(int signal) {
  if (Started() && !ended_) {
    kill(pid_, signal);
  }
}

std::string TrackCliProcess::Out() const { return ReadText(scratch_ / "stdout.txt"); }
std::string TrackCliProcess::Err() const { return ReadText(scratch_ / "stderr.txt"); }

BoundedRun RunTrackCliBounded(const std::vector<std::wstring>& arguments, const fs::path& scratch,
                              std::chrono::milliseconds limit) {
  TrackCliProcess process(arguments, scratch);
  BoundedRun run;
  if (!process.WaitFor(limit)) {
    process.Kill();
    run.err = "(hung)\n";
  }
  run.exitCode = process.ExitCode();
  run.out = process.Out();
  run.err += process.Err();
  return run;
}
