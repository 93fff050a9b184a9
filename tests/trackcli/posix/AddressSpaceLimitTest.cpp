#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../RunProgram.h"
#include "UnderUlimit.h"
#include "support/TempFolder.h"
#include "support/TrackcliDocuments.h"

// The built program under an address-space limit (ulimit -v), as a shared
// host sets one, given more to hold than the limit leaves room for: the
// allocation that fails ends the command with a failure line and, with
// --json, a document, exit 1; never an abort.

namespace {

namespace fs = std::filesystem;

// Enough for the program to start and check a small container; far too
// little for the names below.
constexpr int kLimitKib = 16384;
constexpr int kNames = 100000;

ProgramRun RunLimited(const std::vector<std::wstring>& arguments, const fs::path& scratch) {
  return RunTrackCliUnderUlimit(L"-v " + std::to_wstring(kLimitKib), arguments, scratch);
}

TEST(AddressSpaceLimit, AnAllocationThatFailsEndsTheCommandWithALineAndADocument) {
  TempFolder work;
  TempFolder scratch;
  // Two slots and their track list; a folder of names that look like slot
  // files but are not (a leading zero), every one of which the report names.
  const Bytes container = AsciiBytes("hhhhKOVSaaaaaaaaKOVSbbbbbbbb");
  WriteBytes(work.Path() / "c.g1l", container);
  WriteBytes(work.Path() / "bgmlist.txt",
             AsciiBytes("1 00000004~00000010 0000000C\r\n2 00000010~0000001C 0000000C\r\n"));
  fs::create_directories(work.Path() / "mods");
  for (int i = 0; i < kNames; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "0%06d.kvs", i);
    const int file =
        open((work.Path() / "mods" / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0) << name;
    close(file);
  }
  const std::vector<std::wstring> patch = {L"patch", L"--slots", work.Text("bgmlist.txt"),
                                           work.Text("c.g1l"), work.Text("mods")};

  // A sanitizer's build reserves its shadow memory first and cannot start
  // under any such limit.
  if (RunLimited({L"--version"}, scratch.Path()).exitCode != 0) {
    GTEST_SKIP() << "this trackcli cannot start under ulimit -v " << kLimitKib
                 << " (a sanitizer build?); the release build's tests run it";
  }
  // Without the limit the same patch succeeds: the limit is what fails it.
  ASSERT_EQ(RunTrackCliProgram(patch, scratch.Path()).exitCode, 0);

  const std::string line = "trackcli: patch stopped: out of memory (std::bad_alloc)\n";
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "lines");
    std::vector<std::wstring> arguments = patch;
    if (json) {
      arguments.insert(arguments.begin() + 1, L"--json");
    }
    const ProgramRun run = RunLimited(arguments, scratch.Path());
    // -1: ended by a signal, SIGABRT above all.
    EXPECT_EQ(run.exitCode, 1) << run.err.substr(0, 2000);
    ASSERT_GE(run.err.size(), line.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - line.size()), line);
    EXPECT_EQ(run.err.find("terminate called"), std::string::npos) << run.err;
    if (json) {
      EXPECT_EQ(ParseTrackcliDocument<nlohmann::json>(run.out),
                (nlohmann::json{{"command", "patch"},
                                {"schema", "trackcli/1"},
                                {"allocation_failure", "out of memory (std::bad_alloc)"},
                                {"exit_status", 1}}));
    }
    EXPECT_EQ(ReadBytes(work.Path() / "c.g1l"), container);
    EXPECT_FALSE(fs::exists(work.Path() / "c.g1l.journal"));
  }
}

}  // namespace
