// A patch cut off by a power failure at each call that writes or flushes,
// with the disk holding any mix of what was flushed and what was written
// since; recover must leave the container original or fully patched.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/FileSystem.h"
#include "common/Utf8.h"
#include "support/RecordingConsole.h"
#include "support/SyntheticBytes.h"
#include "support/TempFolder.h"
#include "trackcli/TrackCli.h"

namespace {

namespace fs = std::filesystem;

// The unit in which a cut keeps or loses container writes in this model: a changed page is old,
// new, or new in its first half.
constexpr std::size_t kPage = 4096;
const fs::path kContainerName = "game.g1l";
const fs::path kJournalName = "game.g1l.journal";

// Keeps a missing file apart from an empty one: the first gives nullopt, the second an empty
// Bytes, and recover can meet either after a cut.
std::optional<Bytes> ReadIfPresent(const fs::path& path) {
  if (!fs::exists(path)) {
    return std::nullopt;
  }
  return ReadBytes(path);
}

// What the files held right before one call that writes or flushes, and what
// was on the disk for certain at that moment.
struct Moment {
  // The call about to be made, or "end" for the state after the last one. The file beside it is a
  // bare name for messages, empty when no path is known.
  std::string call;
  std::string file;
  std::optional<Bytes> journal;  // what the system holds, absent if there is no file
  // A removal is not on the disk until the folder is flushed, so a cut in between can bring the
  // journal back with this content.
  Bytes lastJournal;             // its content before it was removed, once it is
  Bytes container;
  // Whether the name is on the disk is kept apart from the content, because flushing a file and
  // flushing its folder are two calls and a cut can fall between them.
  bool journalDurablyExists = false;
  Bytes durableJournal;
  Bytes durableContainer;
};

// Forwards every call to the real file layer and, at each one that writes
// or flushes, notes the moment before it; after a flush, what it made durable.
class PowerCutRecorder final : public FileSystem {
 public:
  // The container must exist already, and its content at this point counts as being on the disk,
  // so the recorder has to be made after the files are set up and before the run.
  PowerCutRecorder(FileSystem& real, const fs::path& container)
      : real_(real),
        container_(container),
        journal_(container.parent_path() / kJournalName),
        durableContainer_(ReadBytes(container)) {
    // A journal there already, for a recover, is on the disk.
    if (const std::optional<Bytes> journal = ReadIfPresent(journal_)) {
      journalDurablyExists_ = true;
      durableJournal_ = *journal;
      lastJournal_ = *journal;
    }
  }

  // The moment after the last call, as the program left the files.
  std::vector<Moment> Finish() {
    // Adds one more moment, so that a cut after the last call is checked too. Call it once, when
    // the run is over.
    Note("end", {});
    return moments_;
  }

  SystemCallResult OpenExisting(const std::wstring& path, AccessProfile profile,
                                NativeHandle& file) override {
    const SystemCallResult result = real_.OpenExisting(path, profile, file);
    if (!result.Failed()) {
      // Later calls bring just a handle, so the path is remembered here and passed on from file to
      // mapping to view.
      files_[file] = path;
    }
    return result;
  }
  SystemCallResult QuerySize(NativeHandle file, std::uint64_t& size) override {
    return real_.QuerySize(file, size);
  }
  SystemCallResult CreateMapping(NativeHandle file, AccessProfile profile,
                                 NativeHandle& mapping) override {
    const SystemCallResult result = real_.CreateMapping(file, profile, mapping);
    if (!result.Failed()) {
      // A copy of the path, so the mapping keeps its name even if its file handle is closed first.
      mappings_[mapping] = files_[file];
    }
    return result;
  }
  SystemCallResult MapView(NativeHandle mapping, AccessProfile profile, std::byte*& view) override {
    const SystemCallResult result = real_.MapView(mapping, profile, view);
    if (!result.Failed()) {
      // Keyed by address in an ordered map, so that FlushView can find the view from an address in
      // its middle.
      views_[reinterpret_cast<std::uintptr_t>(view)] = mappings_[mapping];
    }
    return result;
  }
  SystemCallResult FlushView(std::byte* view, std::size_t size) override {
    const auto address = reinterpret_cast<std::uintptr_t>(view);
    // upper_bound finds the first view that starts after the address, and the one before it is the
    // view meant. With views at 0x10000 and 0x50000, address 0x12000 leads to the first, at offset
    // 0x2000. If no view starts at or before the address, the path stays empty.
    auto found = views_.upper_bound(address);
    const bool known = found != views_.begin();
    const std::wstring path = known ? std::prev(found)->second : std::wstring();
    // Noted before the real call, here and in the other methods, so a cut at this moment finds the
    // flush not yet done.
    Note("FlushView", path);
    const SystemCallResult result = real_.FlushView(view, size);
    if (!result.Failed() && IsContainer(path)) {
      // Whole pages reach the disk, those the range touches.
      const std::size_t offset = address - std::prev(found)->first;
      const Bytes now = ReadBytes(container_);
      // The start is rounded down and the end up to a page: offset 5000 with size 100 gives 4096
      // to 8192. The end stops at the file's size because the last page can be short. The copy
      // relies on the container keeping its length.
      const std::size_t begin = offset / kPage * kPage;
      const std::size_t end = std::min(now.size(), (offset + size + kPage - 1) / kPage * kPage);
      std::copy(now.begin() + static_cast<std::ptrdiff_t>(begin),
                now.begin() + static_cast<std::ptrdiff_t>(end),
                durableContainer_.begin() + static_cast<std::ptrdiff_t>(begin));
    }
    return result;
  }
  void UnmapView(std::byte* view, std::size_t size) override {
    // The system can give the same address to a later view, so the entry must not outlive this
    // one.
    views_.erase(reinterpret_cast<std::uintptr_t>(view));
    real_.UnmapView(view, size);
  }
  void ForgetViewPages(std::byte* view, std::size_t size) override {
    real_.ForgetViewPages(view, size);
  }
  void CloseMapping(NativeHandle mapping) override {
    mappings_.erase(mapping);
    real_.CloseMapping(mapping);
  }
  SystemCallResult CloseFile(NativeHandle file) override {
    // Handle values are used again after a close, and a stale entry would give a later file the
    // wrong name.
    files_.erase(file);
    return real_.CloseFile(file);
  }
  SystemCallResult CreateOutput(const std::wstring& path, NativeHandle& file) override {
    Note("CreateOutput", path);
    const SystemCallResult result = real_.CreateOutput(path, file);
    if (!result.Failed()) {
      files_[file] = path;
    }
    return result;
  }
  SystemCallResult Write(NativeHandle file, const std::byte* data, std::size_t size) override {
    // Nothing becomes durable by writing. The new bytes show up in the next moment's content,
    // where they differ from the durable copy until a flush succeeds.
    Note("Write", files_[file]);
    return real_.Write(file, data, size);
  }
  SystemCallResult WriteAt(NativeHandle file, std::uint64_t offset, const std::byte* data,
                           std::size_t size) override {
    Note("WriteAt", files_[file]);
    return real_.WriteAt(file, offset, data, size);
  }
  SystemCallResult CreateNew(const std::wstring& path, NativeHandle& file) override {
    Note("CreateNew", path);
    const SystemCallResult result = real_.CreateNew(path, file);
    if (!result.Failed()) {
      files_[file] = path;
    }
    return result;
  }
  SystemCallResult FlushFile(NativeHandle file) override {
    const std::wstring path = files_[file];
    // A successful flush makes the file's whole content durable, unlike FlushView, which covers
    // the pages of its range. For the journal this says nothing about its name, which waits for
    // FlushFolder.
    Note("FlushFile", path);
    const SystemCallResult result = real_.FlushFile(file);
    if (!result.Failed() && IsJournal(path)) {
      durableJournal_ = ReadBytes(journal_);
    }
    if (!result.Failed() && IsContainer(path)) {
      durableContainer_ = ReadBytes(container_);
    }
    return result;
  }
  SystemCallResult RemoveFile(const std::wstring& path) override {
    // journalDurablyExists_ stays as it was: until the folder is flushed, a cut can leave the
    // removed journal in place.
    Note("RemoveFile", path);
    return real_.RemoveFile(path);
  }
  SystemCallResult Allocate(NativeHandle file, std::uint64_t offset,
                            std::uint64_t length) override {
    // Forwarded without a moment of its own; whatever it changes in the file is seen when the next
    // call is noted.
    return real_.Allocate(file, offset, length);
  }
  SystemCallResult RenameNoReplace(const std::wstring& from, const std::wstring& to) override {
    Note("RenameNoReplace", from);
    return real_.RenameNoReplace(from, to);
  }
  SystemCallResult FlushFolder(const std::wstring& folderPath) override {
    Note("FlushFolder", folderPath);
    const SystemCallResult result = real_.FlushFolder(folderPath);
    if (!result.Failed()) {
      // Works both ways: true after the journal was created, false after it was removed. A failed
      // flush changes nothing.
      journalDurablyExists_ = fs::exists(journal_);
    }
    return result;
  }
  SystemCallResult QueryKind(const std::wstring& path, FileKind& kind) override {
    return real_.QueryKind(path, kind);
  }
  SystemCallResult ResolveLinks(const std::wstring& path, std::wstring& resolved) override {
    return real_.ResolveLinks(path, resolved);
  }
  SystemCallResult QueryIdentity(NativeHandle file, FileIdentity& identity) override {
    return real_.QueryIdentity(file, identity);
  }
  SystemCallResult QueryOwner(NativeHandle file, NativeHandle reference,
                              FileOwner& owner) override {
    return real_.QueryOwner(file, reference, owner);
  }
  SystemCallResult QueryPathIdentity(const std::wstring& path, FileIdentity& identity) override {
    return real_.QueryPathIdentity(path, identity);
  }
  SystemCallResult QueryFreeSpace(const std::wstring& folderPath, std::uint64_t& bytes) override {
    return real_.QueryFreeSpace(folderPath, bytes);
  }
  SystemCallResult CheckRemovable(const std::wstring& path) override {
    return real_.CheckRemovable(path);
  }
  SystemCallResult CheckNameFits(const std::wstring& path) override {
    return real_.CheckNameFits(path);
  }
  SystemCallResult ReadAt(NativeHandle file, std::uint64_t offset, std::byte* data,
                          std::size_t size) override {
    return real_.ReadAt(file, offset, data, size);
  }

 private:
  // Compares the last part of the path alone, so the same recorder works in whichever folder the
  // test puts the container. An empty path, from an unknown handle, matches neither file.
  static bool IsContainer(const std::wstring& path) {
    return !path.empty() && fs::path(path).filename() == kContainerName;
  }
  static bool IsJournal(const std::wstring& path) {
    return !path.empty() && fs::path(path).filename() == kJournalName;
  }

  // Takes full copies of both files. The last journal is updated only while the file exists, so it
  // still holds the final content after the removal.
  void Note(const char* call, const std::wstring& path) {
    Moment moment;
    moment.call = call;
    moment.file = path.empty() ? "" : ToUtf8(fs::path(path).filename().wstring());
    moment.journal = ReadIfPresent(journal_);
    if (moment.journal) {
      lastJournal_ = *moment.journal;
    }
    moment.lastJournal = lastJournal_;
    moment.container = ReadBytes(container_);
    moment.journalDurablyExists = journalDurablyExists_;
    moment.durableJournal = durableJournal_;
    moment.durableContainer = durableContainer_;
    moments_.push_back(std::move(moment));
  }

  FileSystem& real_;
  fs::path container_;
  fs::path journal_;
  std::map<NativeHandle, std::wstring> files_;
  std::map<NativeHandle, std::wstring> mappings_;
  std::map<std::uintptr_t, std::wstring> views_;
  // These fields hold what a cut could not take away, except lastJournal_, which holds what the
  // system last showed. They change only after a call that succeeded.
  bool journalDurablyExists_ = false;
  Bytes durableJournal_;
  Bytes lastJournal_;
  Bytes durableContainer_;
  std::vector<Moment> moments_;
};

// One possible state of a file and its description for failure messages. Absent bytes mean that
// there is no file.
struct Variant {
  std::string what;
  std::optional<Bytes> bytes;
};

// What the journal can be on the disk after a cut at this moment.
std::vector<Variant> JournalsAfterCut(const Moment& m) {
  // After a removal the last content stands in for the current one, since that is what a cut could
  // bring back.
  const Bytes& newer = m.journal ? *m.journal : m.lastJournal;
  // The durable content is possible at any moment. It is empty when the journal was never flushed:
  // a file whose name reached the disk before its data.
  std::vector<Variant> contents = {{"durable journal", m.durableJournal}};
  if (newer != m.durableJournal) {
    contents.push_back({"newer journal", newer});
    const Bytes& old = m.durableJournal;
    // Cut lengths make sense only when the newer content goes on from the durable one. From 100
    // durable bytes to 500 written, the cuts are at 200, 300 and 400.
    if (newer.size() > old.size() && std::equal(old.begin(), old.end(), newer.begin())) {
      for (const std::size_t quarter : {1u, 2u, 3u}) {
        const std::size_t size = old.size() + (newer.size() - old.size()) * quarter / 4;
        contents.push_back(
            {"journal cut at " + std::to_string(size),
             Bytes(newer.begin(), newer.begin() + static_cast<std::ptrdiff_t>(size))});
      }
    }
  }
  std::vector<Variant> variants;
  const bool exists = m.journal.has_value();
  // The journal can be missing if its name never reached the disk or if it has been removed, and
  // present if either its name is durable or it exists now. Between creation or removal and the
  // folder flush both hold, so both outcomes are tried.
  if (!m.journalDurablyExists || !exists) {
    variants.push_back({"no journal", std::nullopt});
  }
  if (m.journalDurablyExists || exists) {
    variants.insert(variants.end(), contents.begin(), contents.end());
  }
  return variants;
}

// What the container can be on the disk after a cut at this moment: any
// subset of the pages written since the last flush, and a page caught half
// copied.
std::vector<Variant> ContainersAfterCut(const Moment& m) {
  const Bytes& old = m.durableContainer;
  const Bytes& now = m.container;
  // Start offsets of the pages that differ from the durable copy. Equal pages are left out because
  // losing or keeping them gives the same bytes.
  std::vector<std::size_t> pages;
  for (std::size_t at = 0; at < now.size(); at += kPage) {
    const std::size_t end = std::min(now.size(), at + kPage);
    if (!std::equal(old.begin() + static_cast<std::ptrdiff_t>(at),
                    old.begin() + static_cast<std::ptrdiff_t>(end),
                    now.begin() + static_cast<std::ptrdiff_t>(at))) {
      pages.push_back(at);
    }
  }
  // Copies part of a page from the current content over an older one. Both ends are held to the
  // file's size, since the last page can be short.
  const auto take = [&](Bytes& into, std::size_t page, std::size_t from, std::size_t to) {
    const std::size_t begin = std::min(now.size(), page + from);
    const std::size_t end = std::min(now.size(), page + to);
    std::copy(now.begin() + static_cast<std::ptrdiff_t>(begin),
              now.begin() + static_cast<std::ptrdiff_t>(end),
              into.begin() + static_cast<std::ptrdiff_t>(begin));
  };
  // Bit i stands for the i-th changed page, not for page number i: with changed pages at 0, 4096
  // and 20480, mask 5 takes the first and the third.
  const auto withPages = [&](std::uint64_t mask) {
    Bytes bytes = old;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if ((mask >> i) & 1u) {
        take(bytes, pages[i], 0, kPage);
      }
    }
    return bytes;
  };

  std::vector<Variant> variants;
  // Up to 10 pages all subsets are tried, at most 1024. Mask 0 is the durable container, so there
  // is a variant even when no page changed.
  if (pages.size() <= 10) {
    for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << pages.size()); ++mask) {
      variants.push_back({"pages " + std::to_string(mask), withPages(mask)});
    }
  } else {
    // A fixed seed draws the same samples in each run, so a failure can be repeated. The two
    // extremes are added by hand because 300 samples could miss them.
    std::mt19937_64 random(20240611);
    variants.push_back({"no page", withPages(0)});
    variants.push_back({"every page", now});
    for (int i = 0; i < 300; ++i) {
      std::uint64_t mask = random();
      if (pages.size() < 64) {
        mask &= (std::uint64_t{1} << pages.size()) - 1;
      }
      // Pages past the 64th follow the last bit chosen.
      Bytes bytes = old;
      for (std::size_t p = 0; p < pages.size(); ++p) {
        if ((mask >> std::min<std::size_t>(p, 63)) & 1u) {
          take(bytes, pages[p], 0, kPage);
        }
      }
      variants.push_back({"sampled pages " + std::to_string(mask), std::move(bytes)});
    }
  }
  // The copy runs in ascending order: a page half new, half old, with the
  // pages before it new or old and those after it old or new.
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // A shift by 64 is undefined in C++, so 64 pages or more get all bits directly.
    const std::uint64_t all =
        pages.size() >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << pages.size()) - 1;
    const std::uint64_t self = std::uint64_t{1} << std::min<std::size_t>(i, 63);
    const std::uint64_t before = self - 1;
    // For i = 2 of 4 pages, self is 4, and the masks are 0, 3 (the pages before) and 11 (the
    // others). None of them holds the page itself, so its second half stays old when the first is
    // copied over it.
    for (const std::uint64_t mask : {std::uint64_t{0}, before, all & ~self}) {
      Bytes bytes = withPages(mask);
      take(bytes, pages[i], 0, kPage / 2);
      variants.push_back({"page " + std::to_string(pages[i] / kPage) + " half copied, pages " +
                              std::to_string(mask),
                          std::move(bytes)});
    }
  }
  return variants;
}

// Runs patch once under the recorder, then rebuilds each state a cut could have left in a folder
// of its own and lets recover loose on it.
TEST(PowerCutTest, RecoverAfterACutAtAnyWriteOrFlushLeavesTheContainerOriginalOrPatched) {
  TempFolder work;
  const fs::path container = work.Path() / kContainerName;
  // Slots that neither start nor end on a page: the first and the last
  // share pages with bytes the patch keeps.
  const std::size_t header = 40;
  // The container has 40 + 12388 + 8199 + 12258 = 32885 bytes. The patch writes 40 to 12428 and
  // 20627 to 25627, which touches pages 0 to 3, 5 and 6, so six pages at most and all their
  // subsets are tried.
  const std::vector<std::size_t> sizes = {3 * kPage + 100, 2 * kPage + 7, 3 * kPage - 30};
  const Bytes original = ContainerOf(header, sizes, 11);
  WriteBytes(container, original);

  RecordingConsole console;
  fs::create_directories(work.Path() / "tracks");
  ASSERT_EQ(RunTrackCli({L"split", WindowText(container), work.Text("tracks")},
                        PlatformFileSystem(), console),
            kExitSuccess)
      << ToUtf8(console.err);
  const std::wstring list = work.Text("tracks/bgmlist.txt");

  // Slot 1 entirely, slot 3 in part.
  fs::create_directories(work.Path() / "mods");
  const Bytes first = Stream(sizes[0], 'W');
  const Bytes third = Stream(5000, 'S');
  WriteBytes(work.Path() / "mods" / "1.kvs", first);
  WriteBytes(work.Path() / "mods" / "3.kvs", third);
  Bytes patched = original;
  std::memcpy(patched.data() + header, first.data(), first.size());
  std::memcpy(patched.data() + header + sizes[0] + sizes[1], third.data(), third.size());

  // Made after split and after the slot files, so the moments hold the patch's calls alone and the
  // durable container starts as the original.
  PowerCutRecorder recorder(PlatformFileSystem(), container);
  ASSERT_EQ(RunTrackCli({L"patch", L"--slots", list, WindowText(container), work.Text("mods")},
                        recorder, console),
            kExitSuccess)
      << ToUtf8(console.err);
  // patched is one of the two results accepted below, so it must first be shown to be what an
  // undisturbed patch writes.
  ASSERT_EQ(ReadBytes(container), patched);
  const std::vector<Moment> moments = recorder.Finish();

  const fs::path cuts = work.Path() / "cuts";
  std::size_t checked = 0;
  std::size_t mixed = 0;
  std::size_t failures = 0;
  for (std::size_t at = 0; at < moments.size(); ++at) {
    const Moment& m = moments[at];
    const std::vector<Variant> journals = JournalsAfterCut(m);
    const std::vector<Variant> containers = ContainersAfterCut(m);
    // The journal and the container can lose their unflushed writes independently, so each state
    // of one is paired with each state of the other.
    for (const Variant& journal : journals) {
      for (const Variant& left : containers) {
        const std::string where = "cut before call " + std::to_string(at + 1) + " (" + m.call +
                                  (m.file.empty() ? "" : " of " + m.file) + "), " + journal.what +
                                  ", container " + left.what;
        // The folder is made anew for each state; a journal left by a failed recover would
        // otherwise be used on the next one.
        fs::remove_all(cuts);
        fs::create_directories(cuts);
        WriteBytes(cuts / kContainerName, *left.bytes);
        if (journal.bytes) {
          WriteBytes(cuts / kJournalName, *journal.bytes);
        }
        // Counts the states in which recover has real work to do. If there were none, the loop
        // would pass without testing a half-finished copy.
        if (*left.bytes != original && *left.bytes != patched) {
          ++mixed;
        }
        RecordingConsole recoverConsole;
        const int exit = RunTrackCli({L"recover", WindowText(cuts / kContainerName)},
                                     PlatformFileSystem(), recoverConsole);
        const Bytes after = ReadBytes(cuts / kContainerName);
        // A state without a journal must succeed as well: if a cut leaves none, the container has
        // to be whole already.
        const bool good = exit == kExitSuccess && (after == original || after == patched) &&
                          !fs::exists(cuts / kJournalName);
        ++checked;
        // failures grows only when a state is bad, and the first five are described. The total is
        // still checked after the loop.
        if (!good && ++failures <= 5) {
          ADD_FAILURE() << where << ": recover exited " << exit << ", container "
                        << (after == original  ? "original"
                            : after == patched ? "patched"
                                               : "neither")
                        << (fs::exists(cuts / kJournalName) ? ", journal left" : "") << "\n"
                        << ToUtf8(recoverConsole.out) << ToUtf8(recoverConsole.err);
        }
      }
    }
  }
  EXPECT_EQ(failures, 0u) << "of " << checked << " states";
  // The cut during the copy must have been among them.
  EXPECT_GT(mixed, 0u);
  std::string calls;
  for (const Moment& m : moments) {
    calls += (calls.empty() ? "" : ", ") + m.call + (m.file.empty() ? "" : " " + m.file);
  }
  std::cout << "[ power cut ] " << calls << "\n[ power cut ] " << checked
            << " states on the disk recovered, " << mixed << " of them half patched\n";

  // Recover cut in its turn, from a container the patch's cut left with a
  // chunk half copied (page 2, in slot 1): that chunk must be on the disk
  // restored before any other is written, or a cut between them leaves two
  // chunks neither old nor new, which no recover can tell from another file.
  const auto flush = std::find_if(moments.begin(), moments.end(), [](const Moment& m) {
    return m.call == "FlushFile" && m.file == kContainerName.string();
  });
  ASSERT_NE(flush, moments.end());
  ASSERT_TRUE(flush->journal);
  Bytes torn = original;
  // 2 * 4096 + 2048 = 10240, inside slot 1. Everything up to there is new, everything after it,
  // slot 3 included, is old.
  const std::size_t cut = 2 * kPage + kPage / 2;
  std::copy(patched.begin() + static_cast<std::ptrdiff_t>(header),
            patched.begin() + static_cast<std::ptrdiff_t>(cut),
            torn.begin() + static_cast<std::ptrdiff_t>(header));
  const fs::path again = work.Path() / "again";
  fs::create_directories(again);
  WriteBytes(again / kContainerName, torn);
  WriteBytes(again / kJournalName, *flush->journal);
  // The recorder finds the journal in place and counts it as durable, name and content, as it
  // would be after a restart.
  PowerCutRecorder recovering(PlatformFileSystem(), again / kContainerName);
  ASSERT_EQ(RunTrackCli({L"recover", WindowText(again / kContainerName)}, recovering, console),
            kExitSuccess)
      << ToUtf8(console.err);
  // The torn container matches neither version, so recover has to bring back the original. This
  // makes it the one result accepted below.
  ASSERT_EQ(ReadBytes(again / kContainerName), original);
  const std::vector<Moment> recoverMoments = recovering.Finish();
  std::size_t recoverChecked = 0;
  failures = 0;
  // Recover's own writes are cut in the same way, and a second recover runs on what is left. It
  // must reach the original from each state, whether the first had restored nothing, a part or
  // everything.
  for (std::size_t at = 0; at < recoverMoments.size(); ++at) {
    const Moment& m = recoverMoments[at];
    for (const Variant& journal : JournalsAfterCut(m)) {
      for (const Variant& left : ContainersAfterCut(m)) {
        const std::string where = "recover cut before call " + std::to_string(at + 1) + " (" +
                                  m.call + (m.file.empty() ? "" : " of " + m.file) + "), " +
                                  journal.what + ", container " + left.what;
        fs::remove_all(cuts);
        fs::create_directories(cuts);
        WriteBytes(cuts / kContainerName, *left.bytes);
        if (journal.bytes) {
          WriteBytes(cuts / kJournalName, *journal.bytes);
        }
        RecordingConsole recoverConsole;
        const int exit = RunTrackCli({L"recover", WindowText(cuts / kContainerName)},
                                     PlatformFileSystem(), recoverConsole);
        ++recoverChecked;
        // Stricter than the first loop, which also takes the patched container. The right side of
        // && runs only for a bad state, so failures, set back to 0 above, counts those alone.
        if ((exit != kExitSuccess || ReadBytes(cuts / kContainerName) != original ||
             fs::exists(cuts / kJournalName)) &&
            ++failures <= 5) {
          ADD_FAILURE() << where << ": recover exited " << exit << "\n"
                        << ToUtf8(recoverConsole.out) << ToUtf8(recoverConsole.err);
        }
      }
    }
  }
  EXPECT_EQ(failures, 0u) << "of " << recoverChecked << " states";
  std::cout << "[ power cut ] " << recoverChecked << " states of a cut recover recovered\n";
}

}  // namespace
