#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct ProgramRun {
  int exitCode = -1;
  std::string out;  // the bytes written to standard output
  std::string err;
};

// Starts a console program as its own process with these arguments, waits
// for it and collects what it wrote. scratch is a folder for the captured
// output.
ProgramRun RunProgram(const std::filesystem::path& program,
                      const std::vector<std::wstring>& arguments,
                      const std::filesystem::path& scratch);

// The command-line tool the environment variable TRACKKIT_TRACKCLI names,
// else the one built beside the test program. A test that asks for it fails
// if it is not there.
std::filesystem::path TrackCliProgramPath();

// The same for that command-line tool.
inline ProgramRun RunTrackCliProgram(const std::vector<std::wstring>& arguments,
                                     const std::filesystem::path& scratch) {
  return RunProgram(TrackCliProgramPath(), arguments, scratch);
}

// Where standard output goes when none of it can be written.
enum class LostOutput {
  ClosedPipe,  // a pipe whose reading end is closed, as after `| head`
  FullDisk,    // /dev/full; not available on every platform
};

// The command-line tool with standard output lost; exitCode stays -1 where
// the platform cannot lose it that way.
ProgramRun RunTrackCliLosingOutput(const std::vector<std::wstring>& arguments,
                                   const std::filesystem::path& scratch, LostOutput how);

// A standard stream the program is started without.
enum class StandardStream { Input, Output, Error };
enum class MissingStream {
  Closed,         // a closed descriptor; on Windows a null handle
  InvalidHandle,  // INVALID_HANDLE_VALUE; Windows only
};

// The command-line tool started without one of its standard streams; what it
// wrote to that stream stays empty, and exitCode stays -1 where the platform
// cannot start it that way.
ProgramRun RunTrackCliWithout(StandardStream stream, MissingStream how,
                              const std::vector<std::wstring>& arguments,
                              const std::filesystem::path& scratch);

// How a standard stream is opened on a file, as a shell's redirections do.
enum class StreamOpening {
  Append,     // >>FILE
  ReadWrite,  // 1<>FILE: at its start, writing over its bytes
};
// Which standard streams are opened on it.
enum class StreamsOnFile { Output, Error, Both };

// The command-line tool with standard output, error or both opened on an
// existing file; what goes to a stream on the file is not collected.
ProgramRun RunTrackCliWithStreamOn(StreamsOnFile streams, const std::filesystem::path& file,
                                   StreamOpening how, const std::vector<std::wstring>& arguments,
                                   const std::filesystem::path& scratch);
