// Runs one command and writes, to OUT, the seconds it took from its spawn to
// its end and its peak resident KiB:
//   timed_run OUT COMMAND [ARGUMENT...]
// Exits with the command's status (128 + the signal that ended it).
//
// bench/processes.py times every process through this instead of wrapping
// it in /usr/bin/time, whose own start (a few ms here) would count as the
// command's and weigh most on the shortest ones. The command starts from
// this program's small image, so its peak is its own, not the script's.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: timed_run OUT COMMAND [ARGUMENT...]\n", stderr);
    return 2;
  }
  // Closed on exec ("e"): the command gets no descriptor of ours.
  std::FILE* out = std::fopen(argv[1], "we");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  if (const int error = posix_spawnp(&child, argv[2], nullptr, nullptr, argv + 2, environ);
      error != 0) {
    std::fprintf(stderr, "timed_run: cannot run %s (%d)\n", argv[2], error);
    return 2;
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) {
    std::perror("wait4");
    return 2;
  }
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  std::fprintf(out, "%.9f %ld\n", seconds.count(), usage.ru_maxrss);
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 2;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
