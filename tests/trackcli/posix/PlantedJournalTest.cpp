#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "../JournalBytes.h"
#include "../RunProgram.h"
#include "common/Utf8.h"
#include "support/OutputText.h"
#include "support/SyntheticBytes.h"
#include "support/TempFolder.h"
#include "support/TrackcliDocuments.h"

// A folder others may write, as a shared games folder is: another user
// reads the container and leaves a journal beside it whose "original" bytes
// are their own. recover, run by the container's owner or by root, must not
// write them. Through the built program, the journal written by a second
// user.

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
// Debian's "users": a group that is not root's own.
constexpr gid_t kUsers = 100;

std::wstring Text(const std::string& utf8) { return FromUtf8(utf8); }

class PlantedJournal : public ::testing::Test {
 protected:
  PlantedJournal() {
    fs::create_directories(Box());
    fs::permissions(work.Path(), fs::perms(0755));
    fs::permissions(Box(), fs::perms(01777));
    WriteBytes(ContainerFile(), container);
    fs::permissions(ContainerFile(), fs::perms(0644));
    // Their bytes for one slot, made to pass every check of the journal:
    // the container's bytes outside the range, and all but the last chunk
    // of the range "patched", so that recover puts their bytes back.
    Bytes theirs = container;
    std::fill_n(theirs.begin() + static_cast<std::ptrdiff_t>(kSlot.offset), kSlot.length,
                std::byte{'X'});
    Bytes current = Slice(container, kSlot.offset, kSlot.length);
    current.back() ^= std::byte{1};
    planted = Format2Journal(theirs, {kSlot}, {current});
  }

  fs::path Box() const { return work.Path() / "games"; }
  fs::path ContainerFile() const { return Box() / "BGMLink.g1l"; }
  fs::path JournalFile() const { return Box() / "BGMLink.g1l.journal"; }
  std::wstring Container() const { return WindowText(ContainerFile()); }

  static bool CanRunAsAnotherUser() { return geteuid() == 0 && fs::exists("/usr/bin/setpriv"); }

  // The journal written by that user: a copy they make of their file.
  void PlantAsNobody() {
    const fs::path source = work.Path() / "planted";
    WriteBytes(source, planted);
    fs::permissions(source, fs::perms(0644));
    fs::remove(JournalFile());
    const ProgramRun copy = RunProgram("/usr/bin/setpriv",
                                       {L"--reuid=65534", L"--regid=65534", L"--clear-groups",
                                        L"/bin/cp", WindowText(source), WindowText(JournalFile())},
                                       work.Path());
    ASSERT_EQ(copy.exitCode, 0) << copy.err;
    struct stat status {};
    ASSERT_EQ(stat(JournalFile().c_str(), &status), 0);
    ASSERT_EQ(status.st_uid, kNobody);
  }

  TempFolder work;
  const JournalRange kSlot{150000, 20000};
  const Bytes container = Pattern(300000, 4);
  Bytes planted;
};

TEST_F(PlantedJournal, AJournalAnotherUserCouldHaveWrittenIsNotPutBack) {
  if (!CanRunAsAnotherUser()) {
    GTEST_SKIP() << "needs root and setpriv to run as another user";
  }
  const std::wstring journal = WindowText(JournalFile());
  const std::wstring untrusted = journal + L" cannot be trusted: ";
  const struct {
    const char* what;
    std::function<void()> plant;
    std::wstring why;
  } cases[] = {
      {"another user's journal beside root's container", [&] { PlantAsNobody(); },
       L"it belongs to nobody (65534), who is neither the container's owner nor the user "
       L"running trackcli, so another user may have written it"},
      {"root's journal that everyone may write",
       [&] {
         WriteBytes(JournalFile(), planted);
         fs::permissions(JournalFile(), fs::perms(0666));
       },
       L"users other than its owner, root (0), may write it (everyone, or a group not its "
       L"owner's own, has write permission), so another user may have changed it"},
      {"root's journal a group of many users may write",
       [&] {
         WriteBytes(JournalFile(), planted);
         ASSERT_EQ(chown(JournalFile().c_str(), 0, kUsers), 0);
         fs::permissions(JournalFile(), fs::perms(0664));
       },
       L"users other than its owner, root (0), may write it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    const Bytes journalBytes = ReadBytes(JournalFile());
    const ProgramRun run = RunTrackCliProgram({L"recover", Container()}, work.Path());
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(StartsWith(Text(run.err), untrusted + c.why)) << run.err;
    EXPECT_NE(Text(run.err).find(L"Nothing was written; both are left as they are."),
              std::wstring::npos)
        << run.err;
    EXPECT_EQ(ReadBytes(ContainerFile()), container);
    EXPECT_EQ(ReadBytes(JournalFile()), journalBytes);

    const ProgramRun json = RunTrackCliProgram({L"recover", L"--json", Container()}, work.Path());
    EXPECT_EQ(json.exitCode, 1);
    const auto document = ParseTrackcliDocument<nlohmann::json>(json.out);
    EXPECT_EQ(document["found"], "damaged");
    ASSERT_EQ(document["journals"].size(), 1u);
    EXPECT_TRUE(StartsWith(Text(document["journals"][0]["why"].get<std::string>()), c.why));
    EXPECT_EQ(document["bytes_put_back"], 0);
    EXPECT_EQ(ReadBytes(ContainerFile()), container);
    fs::remove(JournalFile());
  }
}

// The journal of the container's owner is trusted wherever it lies, by
// whoever runs recover.
TEST_F(PlantedJournal, TheContainerOwnersJournalIsPutBackByRoot) {
  if (!CanRunAsAnotherUser()) {
    GTEST_SKIP() << "needs root and setpriv to run as another user";
  }
  ASSERT_EQ(chown(ContainerFile().c_str(), kNobody, kNobody), 0);
  PlantAsNobody();
  const ProgramRun run = RunTrackCliProgram({L"recover", Container()}, work.Path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(StartsWith(Text(run.out), L"restored 1 range (20,000 bytes) of ")) << run.out;
  EXPECT_FALSE(fs::exists(JournalFile()));
  const Bytes putBack = ReadBytes(ContainerFile());
  EXPECT_EQ(Slice(putBack, kSlot.offset, 1), AsciiBytes("X"));
}

}  // namespace
