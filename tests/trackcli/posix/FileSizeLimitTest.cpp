#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../RunProgram.h"
#include "SpawnArguments.h"
#include "common/Utf8.h"
#include "support/SyntheticBytes.h"
#include "support/TempFolder.h"
#include "support/TrackcliDocuments.h"

// The built program under a file-size limit (ulimit -f), as a shared host
// sets one: a write past it fails with EFBIG (27), which is reported and
// undone as any failed write is, instead of the process dying of SIGXFSZ.

namespace {

namespace fs = std::filesystem;

struct LimitedRun {
  bool signaled = false;
  int exitCode = -1;
  std::string out;
  std::string err;
};

// The limit is set in the child, and SIGXFSZ put back to its default there,
// so that only the program itself can keep the signal from killing it.
// Output goes through pipes, which no file-size limit applies to.
LimitedRun RunLimited(const std::vector<std::wstring>& arguments, rlim_t limit) {
  const SpawnArguments command(TrackCliProgramPath(), arguments);
  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) {
    ADD_FAILURE() << "no pipes";
    return {};
  }
  const pid_t child = fork();
  if (child == 0) {
    const rlimit fileSize{limit, limit};
    setrlimit(RLIMIT_FSIZE, &fileSize);
    std::signal(SIGXFSZ, SIG_DFL);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    close(err[0]);
    close(err[1]);
    execv(command.Program(), command.Argv());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  LimitedRun run;
  pollfd ends[] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[] = {&run.out, &run.err};
  int open = 2;
  while (open > 0 && poll(ends, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (ends[i].fd < 0 || ends[i].revents == 0) {
        continue;
      }
      char buffer[4096];
      const ssize_t got = read(ends[i].fd, buffer, sizeof buffer);
      if (got <= 0) {
        close(ends[i].fd);
        ends[i].fd = -1;
        --open;
      } else {
        texts[i]->append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  run.signaled = WIFSIGNALED(status);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// 20 header bytes, then streams of 1,500, 3,000 and 1,000 bytes.
Bytes Container(char secondFill = 'b') {
  Bytes bytes(20, std::byte{'h'});
  for (const auto& [size, fill] : {std::pair{1500, 'a'}, {3000, secondFill}, {1000, 'c'}}) {
    const std::size_t at = bytes.size();
    bytes.resize(at + static_cast<std::size_t>(size), static_cast<std::byte>(fill));
    std::memcpy(bytes.data() + at, "KOVS", 4);
  }
  return bytes;
}
Bytes FirstTrack() {
  const Bytes container = Container();
  return Bytes(container.begin() + 20, container.begin() + 1520);
}
const std::string kList =
    "1 00000014~000005F0 000005DC\r\n2 000005F0~000011A8 00000BB8\r\n"
    "3 000011A8~00001590 000003E8\r\n";

std::string Text(const fs::path& path) { return ToUtf8(WindowText(path)); }

struct LimitCase {
  const char* name;
  std::vector<std::string> arguments;  // "@x" is the fixture's file x
  std::string err;                     // "@x" likewise, within the text
  // The fixture's files afterwards: those the run wrote whole, else none.
  std::map<std::string, Bytes> added;
};

std::string Expand(std::string text, const fs::path& folder) {
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
    std::size_t end = at + 1;
    while (end < text.size() && text[end] != ' ' && text[end] != ':' && text[end] != '\n') {
      ++end;
    }
    const std::string path = Text(folder / text.substr(at + 1, end - at - 1));
    text.replace(at, end - at, path);
    at += path.size();
  }
  return text;
}

TEST(FileSizeLimit, AWritePastTheLimitFailsWithItsCodeAndIsUndone) {
  const LimitCase cases[] = {
      // Track 2 is cut at 2,048 bytes: removed, and said not written.
      {"split",
       {"split", "@c.g1l", "@out"},
       "FileWrite Error! @out/2.kvs (27: File too large)\n"
       "@out/2.kvs: not written, the part written was removed\n"
       "split incomplete: 1 track, 1,500 bytes written to @out\n",
       {{"out/bgmlist.txt", AsciiBytes(kList)}, {"out/1.kvs", FirstTrack()}}},
      // The journal of slot 2 holds its 3,000 original bytes.
      {"patch",
       {"patch", "--slots", "@list.txt", "@c.g1l", "@mods"},
       "FileWrite Error! @c.g1l.journal (27: File too large)\n"
       "patch failed: @c.g1l is unchanged\n",
       {}},
      // The backup is the container's 5,520 bytes.
      {"patch --backup",
       {"patch", "--backup", "--slots", "@list.txt", "@c.g1l", "@mods"},
       "FileWrite Error! @c.g1l.bak.partial (27: File too large): no backup made\n"
       "patch failed: @c.g1l is unchanged\n",
       {}},
      {"restore",
       {"restore", "--from", "@other.bak", "--slots", "@list.txt", "@c.g1l"},
       "FileWrite Error! @c.g1l.journal (27: File too large)\n"
       "restore failed: @c.g1l is unchanged\n",
       {}},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder work;
    const fs::path& f = work.Path();
    fs::create_directories(f / "out");
    fs::create_directories(f / "mods");
    WriteBytes(f / "c.g1l", Container());
    WriteBytes(f / "other.bak", Container('B'));
    WriteBytes(f / "list.txt", AsciiBytes(kList));
    Bytes stream(3000, std::byte{'R'});
    std::memcpy(stream.data(), "KOVS", 4);
    WriteBytes(f / "mods" / "2.kvs", stream);
    Snapshot expected = Files(f);
    for (const auto& [name, bytes] : c.added) {
      expected[name] = bytes;
    }
    std::vector<std::wstring> arguments;
    for (const std::string& argument : c.arguments) {
      arguments.push_back(argument[0] == '@' ? WindowText(f / (argument.c_str() + 1))
                                             : FromUtf8(argument));
    }
    const LimitedRun run = RunLimited(arguments, 2048);
    EXPECT_FALSE(run.signaled) << "killed by a signal";
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, Expand(c.err, f));
    const Snapshot after = Files(f);
    EXPECT_EQ(after.size(), expected.size());
    for (const auto& [name, bytes] : expected) {
      EXPECT_TRUE(after.count(name) == 1 && after.at(name) == bytes) << name;
    }
    for (const auto& entry : after) {
      EXPECT_EQ(expected.count(entry.first), 1u) << entry.first << " is left";
    }
  }
}

// The document of a split cut by the limit: the track that was cut is not
// among those written, and the failure carries the code.
TEST(FileSizeLimit, ASplitCutByTheLimitSaysSoInItsDocument) {
  TempFolder work;
  fs::create_directories(work.Path() / "out");
  WriteBytes(work.Path() / "c.g1l", Container());
  const LimitedRun run =
      RunLimited({L"split", L"--json", work.Text("c.g1l"), work.Text("out")}, 2048);
  EXPECT_FALSE(run.signaled);
  EXPECT_EQ(run.exitCode, 1);
  const auto document = ParseTrackcliDocument<nlohmann::ordered_json>(run.out);
  EXPECT_EQ(document["tracks"].size(), 1u);
  EXPECT_EQ(document["not_written"],
            nlohmann::ordered_json::parse(R"([{"number": 2, "file": ")" +
                                          Text(work.Path() / "out" / "2.kvs") +
                                          R"(", "removed": true}])"));
  EXPECT_EQ(document["failures"][0]["code"], 27);
  EXPECT_EQ(document["failures"][0]["description"], "File too large");
  EXPECT_FALSE(fs::exists(work.Path() / "out" / "2.kvs"));
}

}  // namespace
