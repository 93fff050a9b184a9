/*
 * Runs the built program against containers in a temporary folder and checks its exit code, its
 * messages and that the container stays as it was. The fixture keeps the container and its journal
 * in an inner folder, while track lists, replacement streams and backups lie outside it, so that a
 * listing of the inner folder shows a file left behind. Tear prepares a half-patched container
 * with its journal for recover; SplitContainer prepares patch and restore, and has to run before
 * DryRuns, which names the track list it wrote. Tests about folder rights start the program
 * through setpriv and skip themselves without root.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "../JournalBytes.h"
#include "../RunProgram.h"
#include "common/FileSystem.h"
#include "common/MappedContainer.h"
#include "common/Utf8.h"
#include "support/OutputText.h"
#include "support/SyntheticBytes.h"
#include "support/TempFolder.h"
#include "support/TrackcliDocuments.h"
#include "trackcli/Journal.h"

// What recover and the dry runs do where the journal cannot go: a folder
// this user may not change, a container whose journal's name is too long;
// and that a recover with nothing to undo leaves the container's blocks and
// time alone. Through the built program, as another user where it needs one.

namespace {

namespace fs = std::filesystem;

// RunAsNobody spells the same number in its setpriv options: change both together, or the files'
// owner and the user of the run no longer match.
constexpr uid_t kNobody = 65534;

// The program's output is UTF-8, the expected texts are wide strings built from WindowText; this
// brings the output to their side.
std::wstring Text(const std::string& utf8) { return FromUtf8(utf8); }

// Blocks are kept beside the bytes because a hole reads as zeros: writing zeros into it leaves the
// bytes equal and shows in the block count alone. Access time is left out, as reading the file may
// change it.
struct FileState {
  Bytes bytes;
  blkcnt_t blocks = 0;
  timespec modified{};

  bool operator==(const FileState& other) const {
    return bytes == other.bytes && blocks == other.blocks &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

// EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns a
// value. If stat fails, the test is marked failed and the state carries zero blocks and a zero
// time.
FileState StateOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return {ReadBytes(path), status.st_blocks, status.st_mtim};
}

// A directory iterator gives entries in no set order, so the names are sorted to make two listings
// comparable.
std::vector<fs::path> Listing(const fs::path& folder) {
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class FolderRightsAndNameLimits : public ::testing::Test {
 protected:
  // The rights come to 0755. Another user needs the search bit on this outer folder even to reach
  // a file of their own inside the box.
  FolderRightsAndNameLimits() {
    fs::create_directories(Box());
    // Others must reach the box.
    fs::permissions(work.Path(), fs::perms::owner_all | fs::perms::group_exec |
                                     fs::perms::group_read | fs::perms::others_exec |
                                     fs::perms::others_read);
  }

  // The tests that change rights or owners do so on this folder and its files, which leaves the
  // outer folder reachable for the other user.
  fs::path Box() const { return work.Path() / "box"; }

  // The journal of a patch of two ranges, then the container as a patch
  // killed in the middle of the second leaves it.
  void Tear(const fs::path& container) {
    // The journal is written while the container still holds its original bytes, and the mapping
    // is released before the file is rewritten. Ranges are position and length: bytes 300 to 1299
    // end up wholly new, while of 70000 to 119999 the first 20,000 are new and those from 90000 on
    // are still original. A failed ASSERT here returns from this helper, not from the test that
    // called it.
    const Bytes original = Pattern(200000, 1);
    WriteBytes(container, original);
    const std::wstring name = WindowText(container);
    const Bytes first = Pattern(1000, 7);
    const Bytes second = Pattern(50000, 8);
    MappedContainer mapped(PlatformFileSystem(), AccessProfile::PatchInPlace);
    ASSERT_TRUE(mapped.OpenAndMap(name, [](std::uint64_t) { return true; }).Mapped());
    ASSERT_TRUE(WriteTestJournal(PlatformFileSystem(), JournalPath(name), name, mapped,
                                 {{300, 1000}, {70000, 50000}}, {first.data(), second.data()})
                    .Succeeded());
    mapped.Release();
    Bytes torn = original;
    std::copy(first.begin(), first.end(), torn.begin() + 300);
    std::copy(second.begin(), second.begin() + 20000, torn.begin() + 70000);
    WriteBytes(container, torn);
  }

  // A container split by the built program: its track list, and a slot 2
  // file and a backup that differ from it.
  void SplitContainer(const fs::path& container) {
    WriteBytes(container, ContainerOf(8, {200, 200, 200}, 5));
    fs::create_directories(work.Path() / "tracks");
    const ProgramRun split =
        RunTrackCliProgram({L"split", WindowText(container), work.Text("tracks")}, work.Path());
    ASSERT_EQ(split.exitCode, 0) << split.err;
    fs::create_directories(work.Path() / "mods");
    WriteBytes(work.Path() / "mods" / "2.kvs", Stream(150, 'R'));
    Bytes backup = ReadBytes(container);
    // Past 8 leading bytes and a first stream of 200, this is byte 50 of the second stream, so the
    // backup differs in slot 2 and nowhere else.
    backup[8 + 200 + 50] = std::byte{'z'};
    WriteBytes(work.Path() / "backup.g1l", backup);
  }

  // The arguments that patch and restore share, put after the command and its options. The real
  // runs use them too; patch then needs the mods folder as its last argument.
  std::vector<std::wstring> DryRuns(const fs::path& container) const {
    return {L"--slots", work.Text("tracks/bgmlist.txt"), WindowText(container)};
  }

  // Root is needed both for chown and for setpriv to take on another user's id.
  static bool CanRunAsAnotherUser() { return geteuid() == 0 && fs::exists("/usr/bin/setpriv"); }

  ProgramRun RunAsNobody(const std::vector<std::wstring>& arguments) {
    // Clearing the supplementary groups matters as much as the ids: a group kept from root could
    // still grant the access that the test means to deny.
    std::vector<std::wstring> command = {L"--reuid=65534", L"--regid=65534", L"--clear-groups",
                                         WindowText(TrackCliProgramPath())};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunProgram("/usr/bin/setpriv", command, work.Path());
  }

  TempFolder work;
};

// No journal, a damaged one, one of another container: nothing to undo, and
// so not a block reserved nor the modification time changed.
TEST_F(FolderRightsAndNameLimits, RecoverWithNothingToUndoKeepsASparseContainersHolesAndTime) {
  const fs::path container = Box() / "BGMLink.g1l";
  const fs::path journal = Box() / "BGMLink.g1l.journal";
  const fs::path other = work.Path() / "other.g1l";
  Tear(other);
  const Bytes foreign = ReadBytes(work.Path() / "other.g1l.journal");
  Bytes damaged = foreign;
  // One flipped bit is enough to turn the otherwise whole journal into the damaged case.
  damaged[100] ^= std::byte{1};
  // The expected text is the start of the output, read from standard output for exit code 0 and
  // from standard error otherwise.
  const struct {
    const char* what;
    Bytes journal;
    int exitCode;
    std::wstring says;
  } cases[] = {
      {"no journal",
       {},
       0,
       L"no journal beside " + WindowText(container) + L": nothing to recover"},
      {"a damaged journal", damaged, 1, WindowText(journal) + L" is damaged: "},
      {"another container's journal", foreign, 1, WindowText(journal) + L" does not fit "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new file: 8,192 bytes are written, then the size is raised to 8 MiB, which
    // leaves the rest a hole. The time is set 400 days back so that any write, which would stamp
    // the present time, can't go unnoticed.
    fs::remove(container);
    WriteBytes(container, Pattern(8192, 3));
    fs::resize_file(container, std::uintmax_t{8} << 20);
    fs::last_write_time(container, fs::last_write_time(container) - std::chrono::hours(24 * 400));
    fs::remove(journal);
    if (!c.journal.empty()) {
      WriteBytes(journal, c.journal);
    }
    const FileState before = StateOf(container);
    // In units of 512 bytes, 1,024 blocks are 512 KiB, whereas the full 8 MiB would take 16,384.
    // Without this check, a file system that fills holes would let the block comparison below pass
    // without proving anything.
    ASSERT_LT(before.blocks, 1024) << "no sparse files here";
    const ProgramRun run = RunTrackCliProgram({L"recover", WindowText(container)}, work.Path());
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_TRUE(StartsWith(Text(c.exitCode == 0 ? run.out : run.err), c.says))
        << run.out << run.err;
    const FileState after = StateOf(container);
    // Equality of the whole state covers this too; compared alone, a failure prints both block
    // counts.
    EXPECT_EQ(after.blocks, before.blocks);
    EXPECT_TRUE(after == before);
  }
}

// The journal's folder is another user's: recover would restore the
// container, then fail to remove the journal and ask to be run again for
// ever. It changes nothing, names the folder and why. The same for a sticky
// folder where the journal is another user's.
TEST_F(FolderRightsAndNameLimits, RecoverThatCouldNotRemoveItsJournalChangesNothing) {
  if (!CanRunAsAnotherUser()) {
    GTEST_SKIP() << "needs root and setpriv to run as another user";
  }
  const fs::path container = Box() / "BGMLink.g1l";
  const fs::path journal = Box() / "BGMLink.g1l.journal";
  // In the first case the user owns the journal, yet removing a file takes write permission on its
  // folder, hence code 13. In the second anyone may write the folder, but its sticky bit keeps
  // users from removing files of others, hence code 1.
  const struct {
    const char* what;
    fs::perms folder;
    uid_t journalOwner;
    const wchar_t* code;
  } cases[] = {
      {"a folder only root may write", fs::perms(0755), kNobody, L"(13: Permission denied)"},
      {"a sticky folder, root's journal", fs::perms(01777), 0, L"(1: Operation not permitted)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tear(container);
    // The user owns the container and may read the journal (0644), so the restoring itself would
    // be possible and the removal is the one obstacle left.
    ASSERT_EQ(chown(container.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(journal.c_str(), c.journalOwner, c.journalOwner), 0);
    fs::permissions(journal, fs::perms(0644));
    fs::permissions(Box(), c.folder);
    const FileState torn = StateOf(container);
    const Bytes journalBytes = ReadBytes(journal);
    const ProgramRun run = RunAsNobody({L"recover", WindowText(container)});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Text(run.err),
              L"recover cannot remove " + WindowText(journal) + L" once " + WindowText(container) +
                  L" is restored: " + WindowText(Box()) + L" does not let this user remove it " +
                  c.code + L"; it takes write and search permission on " + WindowText(Box()) +
                  L" (and, if that folder is sticky, owning the journal or the folder)\n"
                  L"recover failed: " +
                  WindowText(container) + L" and its journal are as they were\n");
    // Runs on the same files as the run before, and the checks of container, journal and folder
    // come after both, so they cover both forms of output.
    const ProgramRun json = RunAsNobody({L"recover", L"--json", WindowText(container)});
    EXPECT_EQ(json.exitCode, 1);
    const auto document = ParseTrackcliDocument<nlohmann::json>(json.out);
    EXPECT_EQ(document["found"], "cannot-remove");
    EXPECT_EQ(document["bytes_put_back"], 0);
    EXPECT_TRUE(StateOf(container) == torn);
    EXPECT_EQ(ReadBytes(journal), journalBytes);
    EXPECT_EQ(Listing(Box()), (std::vector<fs::path>{"BGMLink.g1l", "BGMLink.g1l.journal"}));
    // Removing the journal lets the next case start from the one that Tear writes anew.
    fs::permissions(Box(), fs::perms(0755));
    fs::remove(journal);
  }
}

// The dry runs fail where patch and restore would: the journal cannot be
// made in a folder this user may not write, though the container may be.
TEST_F(FolderRightsAndNameLimits, DryRunsInAFolderTheUserCannotWriteFailAsTheRealRunWould) {
  if (!CanRunAsAnotherUser()) {
    GTEST_SKIP() << "needs root and setpriv to run as another user";
  }
  const fs::path container = Box() / "BGMLink.g1l";
  SplitContainer(container);
  // With the container writable for this user, the refusal can come from the folder alone, which
  // stays root's.
  ASSERT_EQ(chown(container.c_str(), kNobody, kNobody), 0);
  const std::wstring journal = WindowText(Box() / "BGMLink.g1l.journal");
  const std::wstring cannot = L"FileCreate Error! " + journal +
                              L" (13: Permission denied): no journal can be made beside " +
                              WindowText(container) + L", and without one it cannot be ";
  const struct {
    std::vector<std::wstring> arguments;
    std::wstring says;
  } cases[] = {
      {{L"patch", L"--dry-run"}, cannot + L"patched safely\ndry run failed: "},
      {{L"restore", L"--dry-run", L"--from", work.Text("backup.g1l")},
       cannot + L"restored safely\ndry run failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.arguments[0]));
    const FileState original = StateOf(container);
    std::vector<std::wstring> arguments = c.arguments;
    for (const std::wstring& more : DryRuns(container)) {
      arguments.push_back(more);
    }
    if (arguments[0] == L"patch") {
      arguments.push_back(work.Text("mods"));
    }
    const ProgramRun run = RunAsNobody(arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(StartsWith(Text(run.err), c.says)) << run.err;
    EXPECT_TRUE(StateOf(container) == original);
    EXPECT_EQ(Listing(Box()), std::vector<fs::path>{"BGMLink.g1l"});
    // And the real run fails at that very file.
    arguments.erase(arguments.begin() + 1);
    const ProgramRun real = RunAsNobody(arguments);
    EXPECT_EQ(real.exitCode, 1);
    EXPECT_TRUE(StartsWith(Text(real.err), L"FileCreate Error! " + journal + L" (13: "))
        << real.err;
    EXPECT_EQ(ReadBytes(container), original.bytes);
  }
}

// A container of 250 bytes' name: its journal's name would be 258, past the
// file system's limit. Patch and restore, and their dry runs, say so before
// anything is written; recover knows there can be no journal.
TEST_F(FolderRightsAndNameLimits, AContainerWhoseJournalsNameIsTooLong) {
  // 246 letters and the 4 of the extension make 250, which fits the usual limit of 255 bytes; the
  // 8 of ".journal" go past it.
  const fs::path container = Box() / (std::string(246, 'L') + ".g1l");
  SplitContainer(container);
  const FileState original = StateOf(container);
  const std::vector<fs::path> listing = Listing(Box());
  const std::wstring cannot = L"FileCreate Error! " + WindowText(container) +
                              L".journal (36: File name too long): no journal can be made "
                              L"beside " +
                              WindowText(container) + L", and without one it cannot be ";
  const std::wstring shorter = L" safely; give the container a shorter name\n";
  const std::wstring from = work.Text("backup.g1l");
  // With --backup the journal is still what the message names, and the unchanged listing shows
  // that no backup was begun before the refusal.
  const struct {
    std::vector<std::wstring> arguments;
    std::wstring says;
  } cases[] = {
      {{L"patch"}, cannot + L"patched" + shorter + L"patch failed: "},
      {{L"patch", L"--dry-run"}, cannot + L"patched" + shorter + L"dry run failed: "},
      {{L"patch", L"--backup"}, cannot + L"patched" + shorter + L"patch failed: "},
      {{L"restore", L"--from", from}, cannot + L"restored" + shorter + L"restore failed: "},
      {{L"restore", L"--dry-run", L"--from", from},
       cannot + L"restored" + shorter + L"dry run failed: "},
  };
  for (const auto& c : cases) {
    std::vector<std::wstring> arguments = c.arguments;
    for (const std::wstring& more : DryRuns(container)) {
      arguments.push_back(more);
    }
    if (arguments[0] == L"patch") {
      arguments.push_back(work.Text("mods"));
    }
    // Stands after the shared arguments are added, because the plain patch case has a single
    // argument of its own and no second one to read before that.
    SCOPED_TRACE(ToUtf8(arguments[0] + L" " + arguments[1]));
    const ProgramRun run = RunTrackCliProgram(arguments, work.Path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(StartsWith(Text(run.err), c.says)) << run.err;
    EXPECT_TRUE(StateOf(container) == original);
    EXPECT_EQ(Listing(Box()), listing);
  }
  // Unlike patch and restore, recover counts this as success with exit code 0: where no journal
  // can exist, no patch can have been left half done.
  const ProgramRun recover = RunTrackCliProgram({L"recover", WindowText(container)}, work.Path());
  EXPECT_EQ(recover.exitCode, 0) << recover.err;
  EXPECT_EQ(Text(recover.out), L"no journal can exist beside " + WindowText(container) + L": " +
                                   WindowText(container) +
                                   L".journal would be a name too long for its file system (36: "
                                   L"File name too long); nothing to recover\n");
  const ProgramRun json =
      RunTrackCliProgram({L"recover", L"--json", WindowText(container)}, work.Path());
  EXPECT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(ParseTrackcliDocument<nlohmann::json>(json.out)["found"], "name-too-long");
  EXPECT_TRUE(StateOf(container) == original);
}

}  // namespace
