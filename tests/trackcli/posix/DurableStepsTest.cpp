// The built program run under strace: the system calls it really makes,
// played against a model of a disk that keeps only what was flushed (a
// file's bytes by fsync of the file, a name made, renamed or removed by
// fsync of its folder). A power cut at any call must find the journal on the
// disk before the container's first byte changes, the container on the disk
// before its journal goes, and at the end every change on the disk.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "../RunProgram.h"
#include "common/Utf8.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/RecordingConsole.h"
#include "support/SyntheticBytes.h"
#include "support/TempFolder.h"
#include "trackcli/ExitStatus.h"
#include "trackcli/TrackCli.h"

namespace {

namespace fs = std::filesystem;

const fs::path kStrace = "/usr/bin/strace";
// "?": a call this processor's kernel does not have.
const char* const kTracedCalls =
    "trace=?open,openat,?creat,write,pwrite64,writev,pwritev,pwritev2,ftruncate,fallocate,"
    "fsync,fdatasync,sync_file_range,msync,?unlink,unlinkat,?rename,renameat,renameat2,?link,"
    "linkat";

// One system call as strace -y printed it, its pieces unfinished and
// resumed on other threads joined again.
struct TracedCall {
  std::string name;
  std::string arguments;
  std::string result;  // "0", "3</tmp/f/c.g1l>", "-1 ENOENT (...)"

  bool Failed() const { return result.rfind("-1", 0) == 0 || result == "?"; }
};

std::vector<TracedCall> ReadTrace(const fs::path& path) {
  std::ifstream in(path);
  std::vector<TracedCall> calls;
  std::map<std::string, std::string> unfinished;
  static const std::regex kCall(R"(^(\w+)\((.*)\)\s+=\s+(.*)$)");
  for (std::string line; std::getline(in, line);) {
    // Each line starts with its thread's id, padded with spaces.
    const std::size_t digits = line.find_first_not_of("0123456789");
    const std::size_t text = line.find_first_not_of(' ', digits);
    const bool numbered = digits > 0 && text != std::string::npos && text > digits;
    const std::string pid = numbered ? line.substr(0, digits) : "";
    std::string rest = numbered ? line.substr(text) : line;
    if (const std::size_t cut = rest.find(" <unfinished ...>"); cut != std::string::npos) {
      unfinished[pid] = rest.substr(0, cut);
      continue;
    }
    if (rest.rfind("<... ", 0) == 0) {
      const std::size_t resumed = rest.find("resumed>");
      if (resumed == std::string::npos || unfinished.count(pid) == 0) {
        continue;
      }
      rest = unfinished[pid] + rest.substr(resumed + 8);
      unfinished.erase(pid);
    }
    std::smatch match;
    if (std::regex_match(rest, match, kCall)) {
      calls.push_back({match[1], match[2], match[3]});
    }
  }
  return calls;
}

// The path strace -y shows for a descriptor: "5</tmp/f/c.g1l>".
std::optional<std::string> DescriptorPath(const std::string& text) {
  const std::size_t open = text.find('<');
  const std::size_t close = text.find('>', open);
  if (open == std::string::npos || close == std::string::npos) {
    return std::nullopt;
  }
  return text.substr(open + 1, close - open - 1);
}

// The quoted strings of a call's arguments, in order: its paths.
std::vector<std::string> QuotedPaths(const std::string& arguments) {
  std::vector<std::string> paths;
  for (std::size_t at = arguments.find('"'); at != std::string::npos;) {
    const std::size_t end = arguments.find('"', at + 1);
    if (end == std::string::npos) {
      break;
    }
    paths.push_back(arguments.substr(at + 1, end - at - 1));
    at = arguments.find('"', end + 1);
  }
  return paths;
}

std::string FolderOf(const std::string& path) { return fs::path(path).parent_path().string(); }

// What a power cut would keep, call by call. The test gives absolute paths,
// so every name in the calls is one.
class Disk {
 public:
  // The files there, on the disk, before the run.
  void Before(const std::vector<fs::path>& files) {
    for (const fs::path& file : files) {
      files_[file.string()] = {};
    }
  }

  void Apply(const TracedCall& call) {
    if (call.Failed()) {
      return;
    }
    const std::string& name = call.name;
    if (name == "open" || name == "openat" || name == "creat") {
      const bool creates = name == "creat" || call.arguments.find("O_CREAT") != std::string::npos;
      if (const auto path = DescriptorPath(call.result); creates && path) {
        Name(*path).exists = true;
      }
    } else if (name == "write" || name == "pwrite64" || name == "writev" || name == "pwritev" ||
               name == "pwritev2" || name == "ftruncate" || name == "fallocate") {
      if (const auto path = DescriptorPath(call.arguments); path && files_.count(*path) != 0) {
        files_[*path].dirty = true;
      }
    } else if (name == "fsync" || name == "fdatasync") {
      if (const auto path = DescriptorPath(call.arguments)) {
        Flush(*path);
      }
    } else if (name == "unlink" || name == "unlinkat") {
      const std::vector<std::string> paths = QuotedPaths(call.arguments);
      if (!paths.empty()) {
        Name(paths[0]).exists = false;
      }
    } else if (name == "rename" || name == "renameat" || name == "renameat2") {
      const std::vector<std::string> paths = QuotedPaths(call.arguments);
      if (paths.size() == 2) {
        const bool dirty = Name(paths[0]).dirty;
        Name(paths[0]).exists = false;
        Name(paths[1]).exists = true;
        Name(paths[1]).dirty = dirty;
      }
    } else if (name == "link" || name == "linkat") {
      const std::vector<std::string> paths = QuotedPaths(call.arguments);
      if (paths.size() == 2) {
        Name(paths[1]).exists = true;
      }
    }
  }

  // Whether a cut now finds the file there with the bytes written to it.
  bool Durable(const std::string& path) const {
    const auto found = files_.find(path);
    return found != files_.end() && found->second.exists && found->second.durablyExists &&
           !found->second.dirty;
  }
  // Whether a cut now finds the file gone.
  bool DurablyGone(const std::string& path) const {
    const auto found = files_.find(path);
    return found == files_.end() || (!found->second.exists && !found->second.durablyExists);
  }
  // What a cut now would undo: names whose change is not on the disk, files
  // whose bytes are not.
  std::vector<std::string> Pending() const {
    std::vector<std::string> pending;
    for (const auto& [path, file] : files_) {
      if (file.exists != file.durablyExists) {
        pending.push_back(path + (file.exists ? " made" : " removed") + ", its folder not flushed");
      } else if (file.exists && file.dirty) {
        pending.push_back(path + " written, not flushed");
      }
    }
    return pending;
  }

 private:
  struct File {
    bool exists = true;
    bool durablyExists = true;
    bool dirty = false;
  };

  // A name first seen was there before the run only if Before said so.
  File& Name(const std::string& path) {
    const auto [found, added] = files_.try_emplace(path);
    if (added) {
      found->second.exists = found->second.durablyExists = false;
    }
    return found->second;
  }

  void Flush(const std::string& path) {
    if (const auto found = files_.find(path); found != files_.end()) {
      found->second.dirty = false;
    }
    for (auto& [name, file] : files_) {
      if (FolderOf(name) == path) {
        file.durablyExists = file.exists;
      }
    }
  }

  std::map<std::string, File> files_;
};

class DurableStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kStrace)) {
      FAIL() << kStrace << " is missing: scripts/bootstrap installs it";
    }
    box = fs::canonical(work.Path()) / "box";
    fs::create_directories(box / "mods");
    WriteBytes(Container(), SmallContainer());
    WriteBytes(box / "list.txt", AsciiBytes(kSmallList));
    // LeakSanitizer stops the world with ptrace, which a traced process
    // cannot.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS",
           ((asan != nullptr ? std::string(asan) + ":" : "") + "detect_leaks=0").c_str(), 1);
    const ProgramRun probe =
        RunProgram(kStrace, {L"-qq", L"-o", L"/dev/null", L"/bin/true"}, scratch.Path());
    if (probe.exitCode != 0) {
      GTEST_SKIP() << "strace cannot trace here: " << probe.err;
    }
  }

  fs::path Container() const { return box / "c.g1l"; }
  std::string C(const char* suffix = "") const { return Container().string() + suffix; }

  // The command run under strace; its calls.
  std::vector<TracedCall> Traced(const std::vector<std::wstring>& arguments, int exitCode) {
    const fs::path trace = scratch.Path() / "trace.txt";
    // Every thread, descriptors with their paths, no buffer's bytes.
    std::vector<std::wstring> command = {L"-f", L"-qq", L"-y", L"-s", L"0", L"-o"};
    command.push_back(WindowText(trace));
    command.push_back(L"-e");
    command.push_back(FromUtf8(kTracedCalls));
    command.push_back(WindowText(TrackCliProgramPath()));
    command.insert(command.end(), arguments.begin(), arguments.end());
    beforeRun.clear();
    for (const auto& entry : fs::recursive_directory_iterator(box)) {
      beforeRun.push_back(entry.path());
    }
    const ProgramRun run = RunProgram(kStrace, command, scratch.Path());
    EXPECT_EQ(run.exitCode, exitCode) << run.out << run.err;
    std::vector<TracedCall> calls = ReadTrace(trace);
    EXPECT_FALSE(calls.empty());
    return calls;
  }

  std::vector<std::wstring> Patch(std::vector<std::wstring> more = {}) const {
    std::vector<std::wstring> arguments = {L"patch", L"--slots", WindowText(box / "list.txt")};
    arguments.insert(arguments.end(), more.begin(), more.end());
    arguments.push_back(WindowText(Container()));
    arguments.push_back(WindowText(box / "mods"));
    return arguments;
  }

  // Plays the calls of the last traced run: at the container's first write
  // and at the journal's removal, checks what a cut would find; at the end,
  // that nothing is left to a cut. Returns how many writes the container got.
  int Play(const std::vector<TracedCall>& calls, const std::vector<std::string>& durableFirst) {
    Disk disk;
    disk.Before(beforeRun);
    int containerWrites = 0;
    for (const TracedCall& call : calls) {
      const bool containerWrite = call.name.rfind("pwrite", 0) == 0 && !call.Failed() &&
                                  DescriptorPath(call.arguments) == C();
      if (containerWrite && containerWrites++ == 0) {
        for (const std::string& path : durableFirst) {
          EXPECT_TRUE(disk.Durable(path)) << path << " at the container's first write";
        }
      }
      const bool journalRemoval = call.name.rfind("unlink", 0) == 0 && !call.Failed() &&
                                  !QuotedPaths(call.arguments).empty() &&
                                  QuotedPaths(call.arguments)[0] == C(".journal");
      if (journalRemoval) {
        EXPECT_TRUE(disk.Durable(C())) << "the container at its journal's removal";
      }
      disk.Apply(call);
    }
    EXPECT_EQ(disk.Pending(), std::vector<std::string>{}) << "at the end";
    EXPECT_TRUE(disk.DurablyGone(C(".journal")));
    return containerWrites;
  }

  TempFolder work;
  TempFolder scratch;
  fs::path box;
  // What was in the box when the last traced run began.
  std::vector<fs::path> beforeRun;
};

TEST_F(DurableStepsTest, APatchFlushesItsJournalBeforeTheCopyAndTheCopyBeforeTheRemoval) {
  WriteBytes(box / "mods" / "2.kvs", Stream(150, 'y'));
  WriteBytes(box / "mods" / "3.kvs", Stream(250, 'z'));
  const std::vector<TracedCall> calls = Traced(Patch(), kExitSuccess);
  EXPECT_GT(Play(calls, {C(".journal")}), 0);
  EXPECT_NE(ReadBytes(Container()), SmallContainer());
}

TEST_F(DurableStepsTest, ABackupIsOnTheDiskBeforeTheCopyAndWhenThereIsNothingToCopy) {
  WriteBytes(box / "mods" / "2.kvs", Stream(150, 'y'));
  const std::vector<TracedCall> patched = Traced(Patch({L"--backup"}), kExitSuccess);
  EXPECT_GT(Play(patched, {C(".bak"), C(".journal")}), 0);
  EXPECT_EQ(ReadBytes(C(".bak")), SmallContainer());

  // The same again, with a new backup: every slot holds its file already.
  const Bytes now = ReadBytes(Container());
  fs::remove(C(".bak"));
  const std::vector<TracedCall> held = Traced(Patch({L"--backup"}), kExitSuccess);
  EXPECT_EQ(Play(held, {}), 0);
  EXPECT_EQ(ReadBytes(C(".bak")), now);
}

TEST_F(DurableStepsTest, RecoverFlushesWhatItPutBackBeforeItRemovesTheJournal) {
  WriteBytes(box / "mods" / "2.kvs", Stream(150, 'y'));
  // A patch whose copy failed at its first write leaves its journal.
  FaultInjectingFileSystem files(PlatformFileSystem());
  files.FailPath(FaultInjectingFileSystem::Call::WriteAt, L"c.g1l", 5);
  RecordingConsole console;
  ASSERT_EQ(RunTrackCli(Patch(), files, console), kExitFailure) << ToUtf8(console.err);
  ASSERT_TRUE(fs::exists(C(".journal")));

  const std::vector<TracedCall> calls = Traced({L"recover", WindowText(Container())}, kExitSuccess);
  EXPECT_GT(Play(calls, {}), 0);
  EXPECT_EQ(ReadBytes(Container()), SmallContainer());
}

}  // namespace
