#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct ProgramRun {
  int exitCode = -1;
  std::string out;  // the bytes written to standard output
  std::string err;
};

// Starts the built command-line tool as its own process with these
// arguments, waits for it and collects what it wrote. scratch is a folder for
// the captured output.
ProgramRun RunTrackCliProgram(const std::vector<std::wstring>& arguments,
                              const std::filesystem::path& scratch);
