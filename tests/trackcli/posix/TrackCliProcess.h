#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

// The built command-line tool as a process of its own that the test can wait
// for with a limit, or kill: a run that hangs fails the test instead of
// stalling it, and a kill leaves the files as a crash would.
class TrackCliProcess {
 public:
  // Starts the program TrackCliProgramPath() names; its output goes to files
  // in scratch.
  TrackCliProcess(const std::vector<std::wstring>& arguments, const std::filesystem::path& scratch);
  ~TrackCliProcess();  // kills and reaps a process still running
  TrackCliProcess(const TrackCliProcess&) = delete;
  TrackCliProcess& operator=(const TrackCliProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  // True once the process has ended, within the limit.
  bool WaitFor(std::chrono::milliseconds limit);
  // SIGKILL, then reaps it; a process that had ended already keeps its status.
  void Kill();
  // SIGSTOP, returning once the process is stopped; false if it ended first.
  bool Stop();
  // SIGCONT, for a process Stop() stopped.
  void Continue();
  // Any other signal, to a process still running (or stopped).
  void Signal(int signal);

  bool Ended() const { return ended_; }
  bool KilledBySignal() const { return signaled_; }
  int EndingSignal() const { return endingSignal_; }  // 0 unless KilledBySignal()
  int ExitCode() const { return exitCode_; }          // -1 unless it exited by itself
  std::string Out() const;
  std::string Err() const;

 private:
  void Reap(int options);
  void RecordEnd(int status);  // from waitpid's status

  std::filesystem::path scratch_;
  pid_t pid_ = -1;
  bool ended_ = false;
  bool signaled_ = false;
  int endingSignal_ = 0;
  int exitCode_ = -1;
};

// One run that must end within the limit; a hang is killed and reported as
// exit code -1 with "(hung)" on standard error.
struct BoundedRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};
BoundedRun RunTrackCliBounded(const std::vector<std::wstring>& arguments,
                              const std::filesystem::path& scratch,
                              std::chrono::milliseconds limit = std::chrono::seconds(20));
