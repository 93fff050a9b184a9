/*
 * Leaves a container half patched with its journal beside it, runs trackcli on it through symbolic
 * links, and checks exit codes, messages and files. Each test makes its link first, then lets
 * TearAfter produce the torn container and the journal, and in most cases snapshots both before
 * the command runs. A refused command must leave container and journal byte for byte as they were.
 * A successful recover must bring back the fixture's original bytes and remove every journal it
 * used. With a journal beside both names, the later one is undone first, and neither is touched
 * unless both can be used and removed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "../JournalIdentity.h"
#include "../RunProgram.h"
#include "common/Utf8.h"
#include "support/OutputText.h"
#include "support/SyntheticBytes.h"

// The journal through symbolic links, through the built program: beside the
// file's own name even when that name is no UTF-8, and beside a link's name
// where 1.0.0 put it.

namespace {

namespace fs = std::filesystem;

// Program output arrives as UTF-8 bytes, while expected messages are built from wide paths; both
// sides are compared as wide text.
std::wstring Text(const std::string& utf8) { return FromUtf8(utf8); }

// Adds only a way to run the program; the torn container, its paths and the original bytes come
// from the base fixture.
class JournalNames : public CutOffPatchFixture {
 protected:
  ProgramRun Run(const std::vector<std::wstring>& arguments) {
    return RunTrackCliProgram(arguments, work.Path());
  }
};

TEST_F(JournalNames, AFileWhoseOwnNameIsNoUtf8HasItsJournalBesideThatName) {
  // Reached only through UTF-8 links: an argument that is no UTF-8 is refused.
  const fs::path real = Box() / std::string("BGM\xff\xfe.g1l");
  // Appended to the raw bytes of the name, so FF and FE stay in it. A path built from the window
  // text would hold replacement characters and name another file.
  const fs::path journal = real.string() + ".journal";
  const fs::path link = Box() / "音乐.g1l";
  // The target is a bare file name, which resolves against the link's own folder; the link in
  // "other" therefore needs the ".." in front.
  fs::create_symlink(real.filename(), link);
  fs::create_directories(Box() / "other");
  const fs::path otherLink = Box() / "other" / "链接.g1l";
  fs::create_symlink(fs::path("..") / real.filename(), otherLink);
  fs::create_directories(Box() / "mods");
  // What messages should show: each of the two bytes that are no UTF-8 becomes one U+FFFD. The
  // folder is canonical because this journal's path comes from resolving the link, and the
  // temporary folder may itself lie behind one.
  const std::wstring shown = WindowText(fs::canonical(Box())) + L"/BGM\uFFFD\uFFFD.g1l.journal";

  for (const fs::path& name : {link, otherLink}) {
    SCOPED_TRACE(name.string());
    // The journal a patch through either link writes, beside the real name.
    TearAfter(real, 20000, WindowText(link));
    // TearAfter leaves the journal beside the link it was given. Moved beside the real name, it
    // can be found only by resolving the link, which matters most for otherLink, whose own folder
    // never holds a journal. Recover removes it, so each round makes and moves a new one.
    fs::rename(link.string() + ".journal", journal);
    const Bytes torn = ReadBytes(real);
    const Bytes before = ReadBytes(journal);
    // The mods folder is still empty here: the refusal must come from the journal, which the error
    // names first.
    const ProgramRun patch = Run({L"patch", WindowText(name), WindowText(Box() / "mods")});
    EXPECT_EQ(patch.exitCode, 1);
    EXPECT_TRUE(StartsWith(Text(patch.err), shown + L": an earlier patch of ")) << patch.err;
    EXPECT_EQ(ReadBytes(real), torn);
    EXPECT_EQ(ReadBytes(journal), before);

    const ProgramRun recover = Run({L"recover", WindowText(name)});
    EXPECT_EQ(recover.exitCode, 0) << recover.err;
    // The container is named as the user gave it, the journal by its resolved name.
    EXPECT_EQ(Text(recover.out), L"restored 2 ranges (51,000 bytes) of " + WindowText(name) +
                                     L" from " + shown +
                                     L"; the container is as it was before the patch\n");
    EXPECT_EQ(ReadBytes(real), original);
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_FALSE(fs::exists(link.string() + ".journal"));
  }

  // A whole patch through the link makes and removes its journal there.
  WriteBytes(real, ContainerOf(304, {5000, 6000}, 3));
  fs::create_directories(Box() / "tracks");
  // Writes the bgmlist.txt that the patch below reads with --slots, hence the assertion: without
  // it the later checks mean nothing.
  ASSERT_EQ(Run({L"split", WindowText(link), WindowText(Box() / "tracks")}).exitCode, 0);
  const Bytes stream = Stream(100, 'x');
  WriteBytes(Box() / "mods" / "2.kvs", stream);
  const ProgramRun patch = Run({L"patch", L"--slots", WindowText(Box() / "tracks" / "bgmlist.txt"),
                                WindowText(link), WindowText(Box() / "mods")});
  EXPECT_EQ(patch.exitCode, 0) << patch.err;
  EXPECT_TRUE(EndsWith(Text(patch.out), L"1 slot replaced in " + WindowText(link) + L"\n"))
      << patch.out;
  const Bytes after = ReadBytes(real);
  // Slot 2 starts after the 304 header bytes and the 5000 of slot 1, at 5304. Only the stream's
  // own length is compared, not the rest of the 6000-byte slot.
  EXPECT_TRUE(std::equal(stream.begin(), stream.end(), after.begin() + 304 + 5000));
  EXPECT_FALSE(fs::exists(journal));
}

TEST_F(JournalNames, AFolderNamedInNoUtf8KeepsTheJournalBesideTheNameGiven) {
  const fs::path folder = Box() / std::string("d\xff");
  fs::create_directories(folder);
  // The file's own name is plain here; it is the resolved folder that has no UTF-8 form, so the
  // message must keep the path through "dir".
  fs::create_symlink(folder.filename(), Box() / "dir");
  const std::wstring given = WindowText(Box() / "dir" / "BGMLink.g1l");
  TearAfter(folder / "BGMLink.g1l", 20000, given);
  const ProgramRun recover = Run({L"recover", given});
  EXPECT_EQ(recover.exitCode, 0) << recover.err;
  EXPECT_EQ(Text(recover.out), L"restored 2 ranges (51,000 bytes) of " + given + L" from " + given +
                                   L".journal; the container is as it was before the patch\n");
  EXPECT_EQ(ReadBytes(folder / "BGMLink.g1l"), original);
  // Looked for through the real folder: "dir" leads there, so both paths mean the same journal
  // file.
  EXPECT_FALSE(fs::exists(folder / "BGMLink.g1l.journal"));
}

TEST_F(JournalNames, AJournalThatOneDotZeroWroteBesideALinksNameIsFoundAndJudged) {
  const fs::path link = Box() / "link.g1l";
  fs::create_symlink(ContainerFile().filename(), link);
  TearAfter(ContainerFile(), 20000, WindowText(link));
  const fs::path journal = link.string() + ".journal";
  ASSERT_TRUE(fs::exists(journal));
  // A backup beside the link, so that restore has something to restore from and is stopped by the
  // journal alone.
  WriteBytes(link.string() + ".bak", original);
  fs::create_directories(Box() / "mods");
  const Bytes torn = ReadBytes(ContainerFile());
  const Bytes before = ReadBytes(journal);
  const std::wstring found =
      WindowText(journal) + L": an earlier patch of " + WindowText(link) + L" was cut off";
  // A dry run is refused like a real patch. The loop can reuse one torn state because none of
  // these commands may change the container or the journal.
  for (const auto& arguments : std::vector<std::vector<std::wstring>>{
           {L"patch", WindowText(link), WindowText(Box() / "mods")},
           {L"patch", L"--dry-run", WindowText(link), WindowText(Box() / "mods")},
           {L"restore", WindowText(link)},
       }) {
    SCOPED_TRACE(ToUtf8(arguments.front()));
    const ProgramRun run = Run(arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(StartsWith(Text(run.err), found)) << run.err;
    EXPECT_EQ(ReadBytes(ContainerFile()), torn);
    EXPECT_EQ(ReadBytes(journal), before);
  }
  // split through the link says its tracks may be half patched.
  fs::create_directories(Box() / "tracks");
  // Unlike the commands above, split is not expected to refuse: the warning opens its normal
  // output, and the journal stays for recover.
  const ProgramRun split = Run({L"split", WindowText(link), WindowText(Box() / "tracks")});
  EXPECT_TRUE(StartsWith(Text(split.out), WindowText(journal) + L": an earlier patch of " +
                                              WindowText(link) + L" was cut off, so these tracks"))
      << split.out << split.err;
  EXPECT_EQ(ReadBytes(journal), before);

  const ProgramRun recover = Run({L"recover", WindowText(link)});
  EXPECT_EQ(recover.exitCode, 0) << recover.err;
  EXPECT_EQ(Text(recover.out), L"restored 2 ranges (51,000 bytes) of " + WindowText(link) +
                                   L" from " + WindowText(journal) +
                                   L"; the container is as it was before the patch\n");
  EXPECT_EQ(ReadBytes(ContainerFile()), original);
  EXPECT_FALSE(fs::exists(journal));
  // Nothing may have been left beside the file's own name either, although the journal was found
  // beside the link's.
  EXPECT_FALSE(fs::exists(JournalFile()));
}

TEST_F(JournalNames, BesideBothNamesBothJournalsAreUndoneTheFilesOwnFirst) {
  const fs::path link = Box() / "link.g1l";
  fs::create_symlink(ContainerFile().filename(), link);
  // 1.0.0 cut off through the link; then a patch through the file's own
  // name, which could not see that journal, cut off too.
  TearAfter(ContainerFile(), 20000, WindowText(link));
  const JournalRange later{150000, 3000};
  const Bytes laterBytes = Pattern(3000, 99);
  {
    // The block ends the mapped container's life before the file is read and rewritten below.
    MappedContainer container(PlatformFileSystem(), AccessProfile::PatchInPlace);
    ASSERT_TRUE(container.OpenAndMap(Container(), [](std::uint64_t) { return true; }).Mapped());
    // This journal is taken from a container the first patch had already torn. Undoing it leads
    // back only to that half-patched state, so the link's journal must be undone after it to reach
    // the original.
    ASSERT_TRUE(WriteTestJournal(PlatformFileSystem(), JournalPath(Container()), Container(),
                                 container, {later}, {laterBytes.data()})
                    .Succeeded());
  }
  Bytes torn = ReadBytes(ContainerFile());
  // Plays a copy cut off after 1000 of 3000 bytes: 150000 to 150999 hold the new bytes, 151000 to
  // 152999 the old ones. Recover still reports 3,000, the whole range in the journal.
  std::copy_n(laterBytes.begin(), 1000, torn.begin() + 150000);
  WriteBytes(ContainerFile(), torn);

  const ProgramRun recover = Run({L"recover", WindowText(link)});
  EXPECT_EQ(recover.exitCode, 0) << recover.err;
  const std::wstring tail = L"; the container is as it was before the patch\n";
  // The order of the two lines is the order of undoing: the later journal, shown by its canonical
  // path, then the one beside the link, shown as given.
  EXPECT_EQ(Text(recover.out), L"restored 1 range (3,000 bytes) of " + WindowText(link) +
                                   L" from " + WindowText(fs::canonical(ContainerFile())) +
                                   L".journal" + tail + L"restored 2 ranges (51,000 bytes) of " +
                                   WindowText(link) + L" from " + WindowText(link) + L".journal" +
                                   tail);
  EXPECT_EQ(ReadBytes(ContainerFile()), original);
  EXPECT_FALSE(fs::exists(JournalFile()));
  EXPECT_FALSE(fs::exists(link.string() + ".journal"));
}

// The link's folder is another user's: 1.0.0's journal there could not go,
// so the file's own is not undone first either. Nothing changes.
TEST_F(JournalNames, BesideBothNamesNeitherIsUndoneWhenOneCouldNotGo) {
  // Root is needed to give files away and to switch user, and the command itself must not run as
  // root, which could remove the journal whatever the folder's permissions.
  if (geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) {
    GTEST_SKIP() << "needs root and setpriv to run as another user";
  }
  constexpr uid_t kNobody = 65534;
  // Lets the other user pass through the temporary folder to reach the container at all.
  fs::permissions(work.Path(), fs::perms(0755));
  const fs::path theirs = Box() / "theirs";
  fs::create_directories(theirs);
  const fs::path link = theirs / "link.g1l";
  fs::create_symlink(fs::path("..") / ContainerFile().filename(), link);
  TearAfter(ContainerFile(), 20000, WindowText(link));
  {
    MappedContainer container(PlatformFileSystem(), AccessProfile::PatchInPlace);
    ASSERT_TRUE(container.OpenAndMap(Container(), [](std::uint64_t) { return true; }).Mapped());
    const Bytes laterBytes = Pattern(3000, 99);
    ASSERT_TRUE(WriteTestJournal(PlatformFileSystem(), JournalPath(Container()), Container(),
                                 container, {{150000, 3000}}, {laterBytes.data()})
                    .Succeeded());
  }
  // Done once both journals exist. The user gets the container, its folder and its own journal, so
  // that one could be undone; "theirs" stays root's, and removing a file takes write permission on
  // its folder.
  for (const fs::path& mine : {Box(), ContainerFile(), JournalFile()}) {
    ASSERT_EQ(chown(mine.c_str(), kNobody, kNobody), 0);
  }
  const fs::path legacy = link.string() + ".journal";
  const Bytes torn = ReadBytes(ContainerFile());
  const Bytes own = ReadBytes(JournalFile());
  const Bytes old = ReadBytes(legacy);

  const ProgramRun recover =
      RunProgram("/usr/bin/setpriv",
                 {L"--reuid=65534", L"--regid=65534", L"--clear-groups",
                  WindowText(TrackCliProgramPath()), L"recover", WindowText(link)},
                 work.Path());
  EXPECT_EQ(recover.exitCode, 1);
  EXPECT_EQ(recover.out, "");
  // 13 is EACCES. The system's wording after it is left out of the comparison.
  EXPECT_TRUE(StartsWith(Text(recover.err), L"recover cannot remove " + WindowText(legacy) +
                                                L" once " + WindowText(link) + L" is restored: " +
                                                WindowText(theirs) +
                                                L" does not let this user remove it (13: "))
      << recover.err;
  EXPECT_EQ(ReadBytes(ContainerFile()), torn);
  EXPECT_EQ(ReadBytes(JournalFile()), own);
  EXPECT_EQ(ReadBytes(legacy), old);
}

// 1.0.0's journal beside the link is damaged: the file's own journal is not
// undone first, so recover stops before anything changed.
TEST_F(JournalNames, BesideBothNamesNeitherIsUndoneWhenOneIsDamaged) {
  const fs::path link = Box() / "link.g1l";
  fs::create_symlink(ContainerFile().filename(), link);
  TearAfter(ContainerFile(), 20000, WindowText(link));
  const fs::path legacy = link.string() + ".journal";
  Bytes old = ReadBytes(legacy);
  // A single flipped bit must be enough for the journal to be refused.
  old[100] ^= std::byte{1};
  WriteBytes(legacy, old);
  {
    MappedContainer container(PlatformFileSystem(), AccessProfile::PatchInPlace);
    ASSERT_TRUE(container.OpenAndMap(Container(), [](std::uint64_t) { return true; }).Mapped());
    const Bytes laterBytes = Pattern(3000, 99);
    // The file's own journal is sound, so recover could have undone it; the damaged one is the
    // only reason to stop.
    ASSERT_TRUE(WriteTestJournal(PlatformFileSystem(), JournalPath(Container()), Container(),
                                 container, {{150000, 3000}}, {laterBytes.data()})
                    .Succeeded());
  }
  const Bytes torn = ReadBytes(ContainerFile());
  const Bytes own = ReadBytes(JournalFile());

  const ProgramRun recover = Run({L"recover", WindowText(link)});
  EXPECT_EQ(recover.exitCode, 1);
  // No "restored" line may appear, not even for the sound journal.
  EXPECT_EQ(recover.out, "");
  EXPECT_TRUE(StartsWith(Text(recover.err), WindowText(legacy) + L" is damaged: ")) << recover.err;
  EXPECT_EQ(ReadBytes(ContainerFile()), torn);
  EXPECT_EQ(ReadBytes(JournalFile()), own);
  EXPECT_EQ(ReadBytes(legacy), old);
}

}  // namespace
