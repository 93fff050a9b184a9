#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "../RunProgram.h"
#include "common/Utf8.h"
#include "support/OutputText.h"
#include "support/SyntheticBytes.h"
#include "support/TempFolder.h"
#include "support/TrackcliDocuments.h"

// A bare chroot has no /proc, and with it no way to ask an open file for its
// own name: the commands that need it say so, and what to do, instead of
// calling a file that is there missing. Through the built program, in a
// mount namespace of its own with an empty folder over /proc.

namespace {

namespace fs = std::filesystem;

std::wstring Text(const std::string& utf8) { return FromUtf8(utf8); }

// The program without /proc. The sanitizers' leak check, which reads it at
// the exit, is left out, and so are their warnings that it is missing.
ProgramRun RunWithoutProc(const std::vector<std::wstring>& arguments, const fs::path& scratch) {
  std::vector<std::wstring> command = {
      L"-m", L"/bin/sh", L"-c",
      L"mount -t tmpfs none /proc || exit 99; "
      L"export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"; "
      L"exec \"$0\" \"$@\"",
      WindowText(TrackCliProgramPath())};
  command.insert(command.end(), arguments.begin(), arguments.end());
  ProgramRun run = RunProgram("/usr/bin/unshare", command, scratch);
  std::string err;
  for (const std::string& line : SplitLines(run.err)) {
    if (line.rfind("==", 0) != 0) {
      err += line + "\n";
    }
  }
  run.err = err;
  return run;
}

TEST(WithoutProc, PatchRestoreAndRecoverSayTheRealPathCannotBeRead) {
  if (geteuid() != 0 || !fs::exists("/usr/bin/unshare")) {
    GTEST_SKIP() << "needs root and unshare for a mount namespace";
  }
  TempFolder work;
  const fs::path container = work.Path() / "BGMLink.g1l";
  const Bytes bytes = Pattern(100000, 3);
  WriteBytes(container, bytes);
  WriteBytes(work.Path() / "BGMLink.g1l.bak", bytes);
  fs::create_directories(work.Path() / "mods");
  WriteBytes(work.Path() / "mods" / "3.kvs", Stream(100, 'R'));
  const std::wstring path = WindowText(container);
  const std::wstring says =
      L"FileOpen Error! " + path + L": its real path cannot be read: /proc is not mounted here";
  const struct {
    std::vector<std::wstring> arguments;
    std::wstring summary;
  } cases[] = {
      {{L"patch", path, work.Text("mods")}, L"patch failed: " + path + L" is unchanged"},
      {{L"patch", L"--dry-run", path, work.Text("mods")},
       L"dry run failed: " + path + L" is unchanged"},
      {{L"restore", path}, L"restore failed: " + path + L" is unchanged"},
      {{L"recover", path}, L"recover failed: " + path + L" and its journal are as they were"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.arguments.front() + L" " + c.arguments[1]));
    const ProgramRun run = RunWithoutProc(c.arguments, work.Path());
    ASSERT_NE(run.exitCode, 99) << "tmpfs could not be mounted over /proc: " << run.err;
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const std::wstring err = Text(run.err);
    EXPECT_TRUE(StartsWith(err, says)) << run.err;
    EXPECT_NE(err.find(L"Mount it (in a chroot: mount -t proc proc /proc)"), std::wstring::npos)
        << run.err;
    EXPECT_NE(err.find(c.summary), std::wstring::npos) << run.err;
    EXPECT_EQ(err.find(L"No such file"), std::wstring::npos) << run.err;
    EXPECT_EQ(ReadBytes(container), bytes);
    EXPECT_FALSE(fs::exists(work.Path() / "BGMLink.g1l.journal"));
  }
  const ProgramRun json = RunWithoutProc({L"recover", L"--json", path}, work.Path());
  EXPECT_EQ(json.exitCode, 1);
  const auto document = ParseTrackcliDocument<nlohmann::json>(json.out);
  ASSERT_EQ(document["failures"].size(), 1u);
  EXPECT_EQ(document["failures"][0]["code"], nullptr);
  EXPECT_TRUE(StartsWith(Text(document["failures"][0]["description"].get<std::string>()),
                         L"its real path cannot be read"));
  // With /proc the same commands find the file.
  const ProgramRun recover = RunTrackCliProgram({L"recover", path}, work.Path());
  EXPECT_EQ(recover.exitCode, 0) << recover.err;
}

}  // namespace
