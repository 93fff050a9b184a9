/*
 * Starts a program as a child process with its standard streams redirected, waits for it to end
 * and returns its exit code and captured text. Spawn does this for all the runners, which differ
 * in the handle they put in place of a stream. Captured text passes through stdout.txt and
 * stderr.txt in the scratch folder, so runs that overlap in time need separate folders. A handle
 * handed to Spawn stays the caller's to close.
 */
#include "../RunProgram.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "common/Utf8.h"
#include "support/TempFolder.h"

namespace {

// TRUE makes the handle inheritable, without which the child could not write through it.
// CREATE_ALWAYS empties whatever an earlier run left in the file.
HANDLE InheritableOutput(const std::filesystem::path& path) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The quoting rules the C runtime's argument parser undoes.
std::wstring Quoted(const std::wstring& argument) {
  // The quotes are added even around an empty argument, which would otherwise vanish from the
  // command line.
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only in front of a quote: one before a quote becomes 1 * 2 + 1 = 3,
    // while one before a letter stays one.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  // The closing quote follows these, so they are doubled; otherwise a folder ending in a backslash
  // would escape that quote.
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

// The standard stream (0 input, 1 output, 2 error; -1 none) given this
// handle in place of its own.
struct Missing {
  int stream = -1;
  HANDLE handle = nullptr;
};

// Standard output: the file stdout.txt in scratch, or the handle given.
ProgramRun Spawn(const std::filesystem::path& program, const std::vector<std::wstring>& arguments,
                 const std::filesystem::path& scratch, HANDLE givenOut,
                 Missing missing = Missing{}) {
  std::wstring command = Quoted(program.wstring());
  for (const std::wstring& argument : arguments) {
    command += L" " + Quoted(argument);
  }

  const std::filesystem::path outPath = scratch / "stdout.txt";
  const std::filesystem::path errPath = scratch / "stderr.txt";
  ProgramRun run;
  {
    const HANDLE out = givenOut != nullptr ? givenOut : InheritableOutput(outPath);
    const HANDLE err = InheritableOutput(errPath);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    // Indexed by stream number. Replacing an entry changes only the startup data, so out and err
    // still hold the handles to close below.
    HANDLE* const replaced[] = {&startup.hStdInput, &startup.hStdOutput, &startup.hStdError};
    if (missing.stream >= 0) {
      *replaced[missing.stream] = missing.handle;
    }
    PROCESS_INFORMATION process{};
    // CreateProcessW may write to the command line, hence the mutable buffer. If the start fails,
    // the exit code keeps the default of ProgramRun.
    if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process)) {
      WaitForSingleObject(process.hProcess, INFINITE);
      DWORD code = 0;
      GetExitCodeProcess(process.hProcess, &code);
      run.exitCode = static_cast<int>(code);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
    if (givenOut == nullptr) {
      CloseHandle(out);
    }
    CloseHandle(err);
  }
  // Read only after the child has ended and the handles are closed. A stream sent elsewhere gives
  // empty text, not the contents of a file it never wrote.
  run.out = givenOut == nullptr && missing.stream != 1 ? ReadText(outPath) : "";
  run.err = missing.stream != 2 ? ReadText(errPath) : "";
  return run;
}

}  // namespace

ProgramRun RunProgram(const std::filesystem::path& program,
                      const std::vector<std::wstring>& arguments,
                      const std::filesystem::path& scratch) {
  return Spawn(program, arguments, scratch, nullptr);
}

ProgramRun RunTrackCliLosingOutput(const std::vector<std::wstring>& arguments,
                                   const std::filesystem::path& scratch, LostOutput how) {
  if (how == LostOutput::FullDisk) {
    return {};
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    return {};
  }
  // With the only read end closed before the child starts, its writes to the pipe fail.
  CloseHandle(readEnd);
  ProgramRun run = Spawn(TrackCliProgramPath(), arguments, scratch, writeEnd);
  CloseHandle(writeEnd);
  return run;
}

ProgramRun RunTrackCliWithout(StandardStream stream, MissingStream how,
                              const std::vector<std::wstring>& arguments,
                              const std::filesystem::path& scratch) {
  const int index = stream == StandardStream::Input ? 0 : stream == StandardStream::Output ? 1 : 2;
  const Missing missing{index, how == MissingStream::Closed ? nullptr : INVALID_HANDLE_VALUE};
  return Spawn(TrackCliProgramPath(), arguments, scratch, nullptr, missing);
}

ProgramRun RunTrackCliWithStreamOn(StreamsOnFile streams, const std::filesystem::path& file,
                                   StreamOpening how, const std::vector<std::wstring>& arguments,
                                   const std::filesystem::path& scratch) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // Append access without general write access makes each write land at the end of the file; the
  // other mode starts writing at the first byte.
  const DWORD access =
      how == StreamOpening::Append ? FILE_APPEND_DATA : GENERIC_READ | GENERIC_WRITE;
  const HANDLE opened = CreateFileW(file.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot open " << ToUtf8(file.wstring());
    return {};
  }
  // A value other than Output and Error puts both streams on the one handle, so they share a
  // single file position.
  const HANDLE out = streams != StreamsOnFile::Error ? opened : nullptr;
  const Missing err = streams != StreamsOnFile::Output ? Missing{2, opened} : Missing{};
  ProgramRun run = Spawn(TrackCliProgramPath(), arguments, scratch, out, err);
  CloseHandle(opened);
  return run;
}

std::filesystem::path TrackCliProgramPath() {
  std::filesystem::path program;
  wchar_t named[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"TRACKKIT_TRACKCLI", named, MAX_PATH);
  // 0 means the variable is unset or empty, and a value too long for the buffer returns the size
  // needed, at least MAX_PATH; both fall back to the path relative to the test program.
  if (length > 0 && length < MAX_PATH) {
    program = named;
  } else {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    program = std::filesystem::path(self).parent_path() / TRACKCLI_RELATIVE_PATH;
  }
  // Without the program a test whose expected exit code happens to match -1
  // would pass; a missing build must show as a failure.
  if (GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES) {
    ADD_FAILURE() << "no trackcli to run at " << ToUtf8(program.wstring());
  }
  return program;
}
