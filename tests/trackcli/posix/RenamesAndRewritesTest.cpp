#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "TrackCliProcess.h"
#include "support/OutputText.h"
#include "support/ReferenceContainer.h"
#include "support/TempFolder.h"
#include "support/TrackcliDocuments.h"
#include "trackpatch/Bgmlinkg1lbaseinfo.h"

// Another program renames files or rewrites a slot file while trackcli runs.
// The program is stopped (SIGSTOP) at a moment a folder's events tell, the
// change is made, and it goes on: each test checks from those events that
// the moment was the one meant, so the outcome does not hang on timing.

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The events of one folder, by name, counted as they come.
class FolderEvents {
 public:
  explicit FolderEvents(const fs::path& folder)
      : descriptor_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (descriptor_ >= 0 &&
        inotify_add_watch(descriptor_, folder.c_str(), IN_CREATE | IN_CLOSE_WRITE | IN_OPEN) < 0) {
      close(descriptor_);
      descriptor_ = -1;
    }
  }
  ~FolderEvents() {
    if (descriptor_ >= 0) {
      close(descriptor_);
    }
  }
  FolderEvents(const FolderEvents&) = delete;
  FolderEvents& operator=(const FolderEvents&) = delete;

  bool Watching() const { return descriptor_ >= 0; }

  // How many events of the kind (IN_OPEN, …) name has had so far.
  int Count(const std::string& name, std::uint32_t kind) {
    Drain();
    int count = 0;
    for (const auto& [seen, mask] : events_) {
      count += seen == name && (mask & kind) != 0 ? 1 : 0;
    }
    return count;
  }

  // True once name has had an event of the kind; false if the process
  // ended first or the limit passed.
  bool WaitFor(const std::string& name, std::uint32_t kind, TrackCliProcess& process,
               milliseconds limit = seconds(60)) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      pollfd ready{descriptor_, POLLIN, 0};
      poll(&ready, 1, 5);
      if (Count(name, kind) > 0) {
        return true;
      }
      if (process.WaitFor(milliseconds(0))) {
        return false;
      }
    }
    return false;
  }

 private:
  void Drain() {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = read(descriptor_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0) {
          events_.emplace_back(event->name, event->mask);
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  int descriptor_;
  std::vector<std::pair<std::string, std::uint32_t>> events_;
};

int ByteAt(const fs::path& path, std::uint64_t offset) {
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  unsigned char byte = 0;
  const bool read = file >= 0 && pread(file, &byte, 1, static_cast<off_t>(offset)) == 1;
  if (file >= 0) {
    close(file);
  }
  return read ? byte : -1;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string Utf8(const fs::path& path) { return path.string(); }

class TrackCliRenamesAndRewrites : public ::testing::Test {
 protected:
  // The reference container, and a slot file of half its slot for every
  // slot: "KOVS" and digits, so that the track list holds.
  void SetUp() override {
    WriteReferenceContainer(ContainerPath());
    fs::create_directories(Mods());
    for (std::uint32_t slot = 1; slot <= SlotCount; ++slot) {
      WriteBytes(SlotFile(slot), Stream(slot));
      patches.push_back(AtSlot(slot, Stream(slot)));
    }
  }

  static Bytes Stream(std::uint32_t slot) { return ReplacementStream(SlotSize(slot) / 2, slot); }

  fs::path ContainerPath() const { return folder.Path() / "BGMLink.g1l"; }
  std::wstring Container() const { return WindowText(ContainerPath()); }
  fs::path JournalPath() const { return folder.Path() / "BGMLink.g1l.journal"; }
  fs::path Mods() const { return folder.Path() / "mods"; }
  fs::path SlotFile(std::uint32_t slot) const { return Mods() / (std::to_string(slot) + ".kvs"); }

  // Whether the copy has written slot's first bytes yet.
  bool Copied(const fs::path& container, std::uint32_t slot) const {
    return ByteAt(container, SlotOffsets[slot - 1] + 4) == static_cast<int>(Stream(slot)[4]);
  }

  // Stops the patch once copying() holds; false if it ended first.
  static bool StopWhenCopying(TrackCliProcess& patch, const std::function<bool()>& copying) {
    const Clock::time_point deadline = Clock::now() + seconds(60);
    while (!copying() && !patch.WaitFor(milliseconds(0)) && Clock::now() < deadline) {
    }
    return patch.Stop();
  }

  // A patch of every slot killed while it copies slot 35: a torn container
  // beside its journal. Tried again when load let the copy finish before
  // the stop took hold.
  void TearTheContainer() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      WriteReferenceContainer(ContainerPath());
      fs::remove(JournalPath());
      FolderEvents events(folder.Path());
      ASSERT_TRUE(events.Watching());
      TrackCliProcess patch({L"patch", Container(), WindowText(Mods())}, scratch.Path());
      ASSERT_TRUE(patch.Started());
      ASSERT_TRUE(events.WaitFor(JournalPath().filename(), IN_CLOSE_WRITE, patch)) << patch.Err();
      ASSERT_TRUE(StopWhenCopying(patch, [&] { return Copied(ContainerPath(), 35); }))
          << patch.Err();
      const bool torn = !Copied(ContainerPath(), SlotCount);
      patch.Kill();
      if (torn) {
        ASSERT_TRUE(fs::exists(JournalPath()));
        ASSERT_NE(DifferenceFromReference(ContainerPath()), "");
        return;
      }
    }
    FAIL() << "every patch had finished its copy before it could be stopped";
  }

  TempFolder folder;
  TempFolder scratch;
  std::vector<Patch> patches;
};

// A slot file rewritten in place once the patch has checked it, before the
// journal reads it or before the copy does: the slot stops as changed. Its
// old length of the new bytes would be neither version; with a track list,
// a second marker would cut the container elsewhere.
TEST_F(TrackCliRenamesAndRewrites, SlotFileRewrittenAfterTheCheckStopsTheSlotAsChanged) {
  struct Case {
    const char* what;
    bool trackList;
    // The event of the journal at which the patch is stopped, and how often
    // 70.kvs must have been opened by then (the check, the journal's pass).
    std::uint32_t journalEvent;
    int opened;
    bool grown;  // else the same length with a second "KOVS"
  };
  const Case cases[] = {
      {"grown, before the journal's pass", false, IN_CREATE, 1, true},
      {"a second marker at the same length, before the journal's pass", true, IN_CREATE, 1, false},
      {"grown, before the copy", false, IN_CLOSE_WRITE, 2, true},
  };
  fs::path list;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteReferenceContainer(ContainerPath());
    WriteBytes(SlotFile(SlotCount), Stream(SlotCount));
    if (c.trackList && list.empty()) {
      // The container's own track list; its tracks are not needed.
      const fs::path tracks = folder.Path() / "tracks";
      fs::create_directories(tracks);
      const BoundedRun split = RunTrackCliBounded({L"split", Container(), WindowText(tracks)},
                                                  scratch.Path(), seconds(60));
      ASSERT_EQ(split.exitCode, 0) << split.err;
      for (std::uint32_t slot = 1; slot <= SlotCount; ++slot) {
        fs::remove(tracks / (std::to_string(slot) + ".kvs"));
      }
      list = tracks / "bgmlist.txt";
    }
    FolderEvents journal(folder.Path());
    FolderEvents slotFiles(Mods());
    ASSERT_TRUE(journal.Watching() && slotFiles.Watching());
    std::vector<std::wstring> arguments{L"patch"};
    if (c.trackList) {
      arguments.insert(arguments.end(), {L"--slots", WindowText(list)});
    }
    arguments.insert(arguments.end(), {Container(), WindowText(Mods())});
    TrackCliProcess patch(arguments, scratch.Path());
    ASSERT_TRUE(patch.Started());
    ASSERT_TRUE(journal.WaitFor(JournalPath().filename(), c.journalEvent, patch)) << patch.Err();
    ASSERT_TRUE(patch.Stop()) << patch.Err();
    ASSERT_EQ(slotFiles.Count("70.kvs", IN_OPEN), c.opened) << "stopped too late";
    Bytes rewritten = Stream(SlotCount);
    if (c.grown) {
      rewritten = ReplacementStream(rewritten.size() + 1000, 99);
      if (c.journalEvent == IN_CLOSE_WRITE) {
        // Its first bytes as the journal read them, 1,000 more after them.
        rewritten = Stream(SlotCount);
        rewritten.resize(rewritten.size() + 1000, std::byte{'x'});
      }
    } else {
      const std::byte marker[] = {std::byte{'K'}, std::byte{'O'}, std::byte{'V'}, std::byte{'S'}};
      std::copy(std::begin(marker), std::end(marker), rewritten.begin() + 1000);
    }
    {
      // In place: the same file, truncated and written again.
      std::ofstream out(SlotFile(SlotCount), std::ios::binary);
      out.write(reinterpret_cast<const char*>(rewritten.data()),
                static_cast<std::streamsize>(rewritten.size()));
    }
    patch.Continue();
    ASSERT_TRUE(patch.WaitFor(seconds(60)));
    const std::string err = patch.Err();
    EXPECT_EQ(patch.ExitCode(), 1) << patch.Out() << err;
    EXPECT_TRUE(Contains(err, "slot 70: " + Utf8(SlotFile(SlotCount)) +
                                  " changed after it was checked; the patch stopped there; not "
                                  "imported"))
        << err;
    if (c.journalEvent == IN_CREATE) {
      // Found before the container changed: nothing written, no journal.
      EXPECT_TRUE(Contains(err, "patch failed: " + Utf8(ContainerPath()) + " is unchanged")) << err;
      EXPECT_EQ(DifferenceFromReference(ContainerPath()), "");
      EXPECT_FALSE(fs::exists(JournalPath()));
    } else {
      EXPECT_TRUE(Contains(err, "run trackcli recover " + Utf8(ContainerPath()))) << err;
      EXPECT_FALSE(Copied(ContainerPath(), SlotCount));
      ASSERT_TRUE(fs::exists(JournalPath()));
      const BoundedRun recover =
          RunTrackCliBounded({L"recover", Container()}, scratch.Path(), seconds(60));
      EXPECT_EQ(recover.exitCode, 0) << recover.err;
      EXPECT_EQ(DifferenceFromReference(ContainerPath()), "");
    }
  }
}

// Another file renamed over the container while the patch copies: the
// patch goes into the file it opened; the name's new file is left alone,
// and so is the journal, which recover then judges against it.
TEST_F(TrackCliRenamesAndRewrites, NameTakenByAnotherFileDuringThePatchKeepsTheJournal) {
  struct Case {
    const char* what;
    bool movedAside;  // the container renamed to moved.g1l first, else replaced
  };
  for (const Case c : {Case{"replaced", false}, Case{"moved aside, then replaced", true}}) {
    SCOPED_TRACE(c.what);
    WriteReferenceContainer(ContainerPath());
    const fs::path other = folder.Path() / "other.g1l";
    const fs::path moved = folder.Path() / "moved.g1l";
    WriteReferenceContainer(other);
    FolderEvents events(folder.Path());
    ASSERT_TRUE(events.Watching());
    TrackCliProcess patch({L"patch", Container(), WindowText(Mods())}, scratch.Path());
    ASSERT_TRUE(patch.Started());
    ASSERT_TRUE(events.WaitFor(JournalPath().filename(), IN_CLOSE_WRITE, patch)) << patch.Err();
    ASSERT_TRUE(patch.Stop()) << patch.Err();
    ASSERT_FALSE(Copied(ContainerPath(), SlotCount)) << "stopped too late";
    if (c.movedAside) {
      fs::rename(ContainerPath(), moved);
    }
    fs::rename(other, ContainerPath());
    patch.Continue();
    ASSERT_TRUE(patch.WaitFor(seconds(60)));
    const std::string err = patch.Err();
    EXPECT_EQ(patch.ExitCode(), 1) << patch.Out() << err;
    EXPECT_TRUE(Contains(err, Utf8(ContainerPath()) +
                                  " now holds another file: another program renamed or removed "
                                  "it while patch ran, so what patch wrote went into the file it "
                                  "had opened, " +
                                  (c.movedAside ? "which is now " + Utf8(moved)
                                                : std::string("which now has no name"))))
        << err;
    EXPECT_TRUE(Contains(err, Utf8(JournalPath()) + " is kept")) << err;
    EXPECT_EQ(DifferenceFromReference(ContainerPath()), "") << "the other file was written";
    if (c.movedAside) {
      EXPECT_EQ(DifferenceFromReference(moved, patches), "");
    }
    ASSERT_TRUE(fs::exists(JournalPath()));
    // The other file holds the original bytes: recover finds them so.
    const BoundedRun recover =
        RunTrackCliBounded({L"recover", Container()}, scratch.Path(), seconds(60));
    EXPECT_EQ(recover.exitCode, 0) << recover.err;
    EXPECT_EQ(DifferenceFromReference(ContainerPath()), "");
    EXPECT_FALSE(fs::exists(JournalPath()));
    fs::remove(moved);
  }
}

// Another file renamed over the container while recover puts the original
// bytes back: a copy of the torn container, which still needs the journal.
TEST_F(TrackCliRenamesAndRewrites, NameTakenByAnotherFileDuringRecoverKeepsTheJournal) {
  TearTheContainer();
  const fs::path copy = folder.Path() / "torn-copy.g1l";
  fs::copy_file(ContainerPath(), copy);
  FolderEvents events(folder.Path());
  ASSERT_TRUE(events.Watching());
  TrackCliProcess recover({L"recover", Container()}, scratch.Path());
  ASSERT_TRUE(recover.Started());
  // Recover opens the journal once it holds the container.
  ASSERT_TRUE(events.WaitFor(JournalPath().filename(), IN_OPEN, recover)) << recover.Err();
  ASSERT_TRUE(recover.Stop()) << recover.Err();
  ASSERT_TRUE(fs::exists(JournalPath())) << "stopped too late";
  fs::rename(copy, ContainerPath());
  recover.Continue();
  ASSERT_TRUE(recover.WaitFor(seconds(60)));
  const std::string err = recover.Err();
  EXPECT_EQ(recover.ExitCode(), 1) << recover.Out() << err;
  EXPECT_TRUE(Contains(err, Utf8(ContainerPath()) +
                                " now holds another file: another program renamed or removed it "
                                "while recover ran, so what recover wrote went into the file it "
                                "had opened, which now has no name"))
      << err;
  EXPECT_FALSE(Contains(recover.Out(), "as it was before the patch")) << recover.Out();
  ASSERT_TRUE(fs::exists(JournalPath()));
  EXPECT_NE(DifferenceFromReference(ContainerPath()), "");
  // The copy is put back from the journal kept.
  const BoundedRun again =
      RunTrackCliBounded({L"recover", Container()}, scratch.Path(), seconds(60));
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(DifferenceFromReference(ContainerPath()), "");
  EXPECT_FALSE(fs::exists(JournalPath()));
}

// The container renamed while a patch copied, then the patch killed: its
// journal lies beside the old name. Recover through the new name says so
// instead of "nothing to recover"; a copy the patch never touched still has
// nothing to recover.
TEST_F(TrackCliRenamesAndRewrites, ContainerRenamedDuringAPatchFindsTheJournalOfItsOldName) {
  TearTheContainer();
  const fs::path renamed = folder.Path() / "renamed.g1l";
  const fs::path untouched = folder.Path() / "untouched.g1l";
  WriteReferenceContainer(untouched);
  fs::rename(ContainerPath(), renamed);
  const Bytes torn = ReadBytes(renamed);

  const BoundedRun elsewhere =
      RunTrackCliBounded({L"recover", WindowText(untouched)}, scratch.Path(), seconds(60));
  EXPECT_EQ(elsewhere.exitCode, 0) << elsewhere.err;
  EXPECT_TRUE(Contains(elsewhere.out, "nothing to recover")) << elsewhere.out;

  const BoundedRun recover =
      RunTrackCliBounded({L"recover", WindowText(renamed)}, scratch.Path(), seconds(60));
  EXPECT_EQ(recover.exitCode, 1) << recover.out << recover.err;
  EXPECT_FALSE(Contains(recover.out, "nothing to recover")) << recover.out;
  EXPECT_TRUE(Contains(recover.err, "no journal beside " + Utf8(renamed) + ", but " +
                                        Utf8(JournalPath()) + " fits it"))
      << recover.err;
  EXPECT_TRUE(Contains(recover.err, "rename " + Utf8(renamed) + " back to " +
                                        Utf8(ContainerPath()) + " and run trackcli recover " +
                                        Utf8(ContainerPath())))
      << recover.err;
  const BoundedRun json =
      RunTrackCliBounded({L"recover", L"--json", WindowText(renamed)}, scratch.Path(), seconds(60));
  const auto document = ParseTrackcliDocument<nlohmann::json>(json.out);
  EXPECT_EQ(document["found"], "none");
  EXPECT_EQ(document["exit_status"], 1);
  ASSERT_EQ(document["failures"].size(), 1u) << json.out;
  EXPECT_EQ(document["failures"][0]["operation"], "check");
  EXPECT_TRUE(ReadBytes(renamed) == torn) << "recover changed the renamed container";
  ASSERT_TRUE(fs::exists(JournalPath()));

  // What the line says to do.
  fs::rename(renamed, ContainerPath());
  const BoundedRun back =
      RunTrackCliBounded({L"recover", Container()}, scratch.Path(), seconds(60));
  EXPECT_EQ(back.exitCode, 0) << back.err;
  EXPECT_EQ(DifferenceFromReference(ContainerPath()), "");
  EXPECT_FALSE(fs::exists(JournalPath()));
}

}  // namespace
