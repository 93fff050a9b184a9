#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "../RunProgram.h"
#include "support/TempFolder.h"

// The built program under a shell that lowers one of its limits first, as a
// shared host does: limit is what follows `ulimit`, "-n 1024" or "-v 8192".
inline ProgramRun RunTrackCliUnderUlimit(const std::wstring& limit,
                                         const std::vector<std::wstring>& arguments,
                                         const std::filesystem::path& scratch) {
  std::vector<std::wstring> shell{L"-c", L"ulimit " + limit + L" && exec \"$0\" \"$@\"",
                                  WindowText(TrackCliProgramPath())};
  shell.insert(shell.end(), arguments.begin(), arguments.end());
  return RunProgram("/bin/sh", shell, scratch);
}
