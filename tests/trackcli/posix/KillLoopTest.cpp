#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "TrackCliProcess.h"
#include "support/ReferenceContainer.h"
#include "support/TempFolder.h"
#include "trackpatch/Bgmlinkg1lbaseinfo.h"

// The patch is killed with SIGKILL at moments spread over its whole run, and
// recover is run after each kill: the container must then be the original or
// the fully patched one, never a mix, with nothing left beside it.
// TRACKKIT_KILL_SEED repeats a run; TRACKKIT_KILL_ROUNDS changes its length.

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// The containers are 160 MB: read and compared a chunk at a time, with
// memcmp, as a byte loop would cost seconds in this build.
constexpr std::size_t kChunk = std::size_t{8} << 20;

Bytes ReadWhole(const fs::path& path) {
  Bytes bytes(static_cast<std::size_t>(fs::file_size(path)));
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::size_t done = 0;
  while (file >= 0 && done < bytes.size()) {
    const ssize_t got =
        pread(file, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got <= 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  if (file >= 0) {
    close(file);
  }
  return bytes;
}

// Which of the two, if either, the file holds.
struct Sameness {
  bool asFirst = true;
  bool asSecond = true;
};

Sameness CompareFile(const fs::path& path, const Bytes& first, const Bytes& second) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  Sameness same{!error && size == first.size(), !error && size == second.size()};
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    return {false, false};
  }
  static const std::unique_ptr<std::byte[]> chunk(new std::byte[kChunk]);
  for (std::size_t offset = 0; offset < size && (same.asFirst || same.asSecond);) {
    const ssize_t got = pread(file, chunk.get(), kChunk, static_cast<off_t>(offset));
    if (got <= 0) {
      same = {false, false};
      break;
    }
    const auto length = static_cast<std::size_t>(got);
    same.asFirst = same.asFirst && std::memcmp(chunk.get(), first.data() + offset, length) == 0;
    same.asSecond = same.asSecond && std::memcmp(chunk.get(), second.data() + offset, length) == 0;
    offset += length;
  }
  close(file);
  return same;
}

unsigned EnvironmentNumber(const char* name, unsigned fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? static_cast<unsigned>(std::strtoul(text, nullptr, 10))
                                          : fallback;
}

enum class Looks { Original, Patched, Torn };

const char* Name(Looks looks) {
  switch (looks) {
    case Looks::Original:
      return "original";
    case Looks::Patched:
      return "patched";
    case Looks::Torn:
      return "torn";
  }
  return "";
}

// Kill moments over [0, span): one in each of `count` equal bins, in random
// order, so that every phase of the run gets its share whatever the seed.
std::vector<Milliseconds> SpreadDelays(std::size_t count, Milliseconds span, std::mt19937& random) {
  std::vector<Milliseconds> delays;
  const double bin = static_cast<double>(span.count()) / static_cast<double>(count);
  std::uniform_real_distribution<double> within(0.0, bin);
  for (std::size_t i = 0; i < count; ++i) {
    delays.emplace_back(static_cast<long>(bin * static_cast<double>(i) + within(random)));
  }
  std::shuffle(delays.begin(), delays.end(), random);
  return delays;
}

class TrackCliKillLoop : public ::testing::Test {
 protected:
  // One original, its fully patched twin and a slot file for every slot
  // that differs from the original in every byte.
  static void SetUpTestSuite() {
    shared = std::make_unique<TempFolder>();
    WriteReferenceContainer(OriginalPath());
    original = ReadWhole(OriginalPath());
    patched = original;
    // Word by word: a byte loop is slow in this build.
    for (std::size_t at = SlotOffsets[0]; at < patched.size(); at += sizeof(std::uint64_t)) {
      std::uint64_t word = 0;
      const std::size_t length = std::min(sizeof word, patched.size() - at);
      std::memcpy(&word, patched.data() + at, length);
      word = ~word;
      std::memcpy(patched.data() + at, &word, length);
    }
    fs::create_directories(shared->Path() / "mods");
    for (std::uint32_t slot = 1; slot <= SlotCount; ++slot) {
      std::ofstream out(shared->Path() / "mods" / (std::to_string(slot) + ".kvs"),
                        std::ios::binary);
      out.write(reinterpret_cast<const char*>(patched.data() + SlotOffsets[slot - 1]),
                static_cast<std::streamsize>(SlotSize(slot)));
    }
  }
  static void TearDownTestSuite() {
    shared.reset();
    original = {};
    patched = {};
  }

  void SetUp() override {
    ASSERT_EQ(original.size(), ExpectedContainerSize);
    fs::create_directories(Box());
    fs::copy_file(OriginalPath(), ContainerPath(), fs::copy_options::overwrite_existing);
    seed = EnvironmentNumber("TRACKKIT_KILL_SEED", std::random_device{}());
    random.seed(seed);
    std::cout << "seed " << seed << " (TRACKKIT_KILL_SEED=" << seed << " repeats this run)\n";
  }

  void TearDown() override { fs::remove_all(Box()); }

  static fs::path OriginalPath() { return shared->Path() / "original.g1l"; }
  static std::wstring Mods() { return WindowText(shared->Path() / "mods"); }
  // The container's folder holds nothing else, so anything left shows.
  static fs::path Box() { return shared->Path() / "box"; }
  static fs::path ContainerPath() { return Box() / "BGMLink.g1l"; }
  static std::wstring Container() { return WindowText(ContainerPath()); }

  static Looks Compare(const fs::path& path) {
    const Sameness same = CompareFile(path, original, patched);
    return same.asFirst ? Looks::Original : same.asSecond ? Looks::Patched : Looks::Torn;
  }
  static Looks ContainerLooks() { return Compare(ContainerPath()); }

  static std::vector<std::string> FilesBesideTheContainer() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Box())) {
      if (entry.path() != ContainerPath()) {
        names.push_back(entry.path().filename().string());
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // How long a whole run of the command takes, patching the container; it
  // is put back afterwards.
  Milliseconds TimeWholeRun(const std::vector<std::wstring>& arguments) {
    const Clock::time_point start = Clock::now();
    TrackCliProcess process(arguments, scratch.Path());
    EXPECT_TRUE(process.WaitFor(std::chrono::seconds(60)));
    const auto took = std::chrono::duration_cast<Milliseconds>(Clock::now() - start);
    EXPECT_EQ(process.ExitCode(), 0) << process.Err();
    EXPECT_STREQ(Name(ContainerLooks()), "patched");
    ResetContainer();
    return took;
  }

  void ResetContainer() {
    fs::copy_file(OriginalPath(), ContainerPath(), fs::copy_options::overwrite_existing);
  }

  static void WritePatchedContainer() {
    std::ofstream out(ContainerPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(patched.data()),
              static_cast<std::streamsize>(patched.size()));
  }

  // Starts the command, kills it after the delay unless it ended, and says
  // how the container looks right after.
  Looks KillAfter(const std::vector<std::wstring>& arguments, Milliseconds delay, bool& killed) {
    TrackCliProcess process(arguments, scratch.Path());
    EXPECT_TRUE(process.Started());
    const bool ended = process.WaitFor(delay);
    process.Kill();
    killed = !ended;
    if (ended) {
      EXPECT_EQ(process.ExitCode(), 0) << process.Err();
    }
    return ContainerLooks();
  }

  // Starts the command, waits until its journal is marked complete and then
  // until the container's first page is written, kills it that much later
  // unless it ended, and says how the container looks.
  Looks KillAfterJournalMark(const std::vector<std::wstring>& arguments,
                             std::chrono::microseconds after, bool& killed) {
    const fs::path journal = Box() / "BGMLink.g1l.journal";
    TrackCliProcess process(arguments, scratch.Path());
    EXPECT_TRUE(process.Started());
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(60);
    bool marked = false;
    while (!marked && !process.WaitFor(Milliseconds(0)) && Clock::now() < limit) {
      char mark[8] = {};
      const int descriptor = open(journal.c_str(), O_RDONLY | O_CLOEXEC);
      if (descriptor >= 0) {
        marked = read(descriptor, mark, sizeof mark) == sizeof mark &&
                 std::memcmp(mark, "TKJOURN2", sizeof mark) == 0;
        close(descriptor);
      }
    }
    // The first page the copy writes gives the container a new modification
    // time (the allocation before the journal gave it one already): the
    // copy is under way.
    struct stat status {};
    EXPECT_EQ(stat(ContainerPath().c_str(), &status), 0);
    const timespec before = status.st_mtim;
    const auto modified = [&] {
      struct stat now {};
      return stat(ContainerPath().c_str(), &now) == 0 &&
             (now.st_mtim.tv_sec != before.tv_sec || now.st_mtim.tv_nsec != before.tv_nsec);
    };
    while (marked && !modified() && !process.WaitFor(Milliseconds(0)) && Clock::now() < limit) {
    }
    if (marked) {
      std::this_thread::sleep_for(after);
    }
    killed = !process.WaitFor(Milliseconds(0));
    process.Kill();
    if (!killed) {
      EXPECT_EQ(process.ExitCode(), 0) << process.Err();
    }
    return ContainerLooks();
  }

  // Kills aimed from what the command is seen doing, for when its timing
  // missed the copy: its journal marked complete, then the container's first
  // page written; each kill comes that long after it, longer while the
  // container is found unwritten, shorter once it is found written, until
  // one lands in the copy. prepare runs before each kill, check after it with
  // how the kill left the container.
  template <typename Prepare, typename Check>
  void AimFromTheJournalMark(const std::vector<std::wstring>& command, const std::string& name,
                             Looks unwritten, Looks written, std::map<std::string, int>& tally,
                             Prepare&& prepare, Check&& check) {
    std::chrono::microseconds offset{0};
    for (int aimed = 0; aimed < 10 && tally["killed, torn"] == 0 && !HasFailure(); ++aimed) {
      ++tally["aimed at the journal's mark"];
      SCOPED_TRACE("seed " + std::to_string(seed) + ", " + name + " killed " +
                   std::to_string(offset.count()) + " us after its journal was marked complete");
      prepare();
      bool killed = false;
      const Looks before = KillAfterJournalMark(command, offset, killed);
      ++tally[std::string(killed ? "killed, " : "ended, ") + Name(before)];
      if (before == unwritten) {
        offset = offset * 2 + std::chrono::microseconds(1000);
      } else if (before == written) {
        offset /= 2;
      }
      check(before);
    }
  }

  // Recover must leave the original or the patched container and no
  // journal; returns which, and counts what recover said it did.
  Looks Recover() {
    const BoundedRun run = RunTrackCliBounded({L"recover", Container()}, scratch.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string said = run.out.rfind("restored ", 0) == 0 ? "restored from the journal"
                             : run.out.find("was cut off") != std::string::npos
                                 ? "removed a cut-off journal"
                                 : "no journal";
    ++recoverSaid[said];
    const Looks looks = ContainerLooks();
    EXPECT_NE(looks, Looks::Torn) << "after recover, which said: " << run.out;
    return looks;
  }

  void PrintTally(const std::map<std::string, int>& afterKill) const {
    std::cout << "right after the kill:";
    for (const auto& [what, count] : afterKill) {
      std::cout << " " << what << " " << count << ";";
    }
    std::cout << "\nrecover:";
    for (const auto& [what, count] : recoverSaid) {
      std::cout << " " << what << " " << count << ";";
    }
    std::cout << "\n";
  }

  static std::unique_ptr<TempFolder> shared;
  static Bytes original;
  static Bytes patched;
  TempFolder scratch;
  unsigned seed = 0;
  std::mt19937 random;
  std::map<std::string, int> recoverSaid;
};

std::unique_ptr<TempFolder> TrackCliKillLoop::shared;
Bytes TrackCliKillLoop::original;
Bytes TrackCliKillLoop::patched;

// Plain patches and patches with --backup, each killed at moments spread
// over its own run, in one shuffled loop.
TEST_F(TrackCliKillLoop, APatchKilledAnywhereLeavesTheOriginalOrThePatchedContainerAfterRecover) {
  const std::vector<std::wstring> plain = {L"patch", Container(), Mods()};
  const std::vector<std::wstring> withBackup = {L"patch", L"--backup", Container(), Mods()};
  const fs::path backup = Box() / "BGMLink.g1l.bak";
  const fs::path partial = Box() / "BGMLink.g1l.bak.partial";

  const Milliseconds plainRun = TimeWholeRun(plain);
  const Milliseconds backupRun = TimeWholeRun(withBackup);
  EXPECT_STREQ(Name(Compare(backup)), "original");
  fs::remove(backup);
  std::cout << "a whole patch takes " << plainRun.count() << " ms, with --backup "
            << backupRun.count() << " ms\n";

  struct Round {
    bool backup;
    Milliseconds delay;
  };
  const unsigned rounds = EnvironmentNumber("TRACKKIT_KILL_ROUNDS", 12);
  std::vector<Round> plan;
  // A little past the end too: a kill that comes too late must change nothing.
  for (const Milliseconds delay : SpreadDelays(rounds - rounds / 3, plainRun * 11 / 10, random)) {
    plan.push_back({false, delay});
  }
  for (const Milliseconds delay : SpreadDelays(rounds / 3, backupRun * 11 / 10, random)) {
    plan.push_back({true, delay});
  }
  std::shuffle(plan.begin(), plan.end(), random);

  std::map<std::string, int> afterKill;
  // One kill and recover; says how the kill left the container.
  const auto kill = [&](const Round& round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + (round.backup ? ", --backup" : "") +
                 ", killed after " + std::to_string(round.delay.count()) + " ms");
    bool killed = false;
    const Looks before = KillAfter(round.backup ? withBackup : plain, round.delay, killed);
    ++afterKill[std::string(killed ? "killed, " : "ended, ") + Name(before)];
    if (!killed) {
      EXPECT_EQ(before, Looks::Patched);
    }
    if (round.backup && fs::exists(backup)) {
      ++afterKill["backup whole"];
      EXPECT_STREQ(Name(Compare(backup)), "original");
      fs::remove(backup);
    }
    const Looks after = Recover();
    // A container the kill left patched in full may stay so, or be rolled
    // back if the journal was still there; a torn one must be rolled back.
    if (before == Looks::Torn) {
      EXPECT_EQ(after, Looks::Original);
    }
    // A partial backup may stay: the next backup replaces it.
    std::vector<std::string> left = FilesBesideTheContainer();
    if (std::erase(left, partial.filename().string()) > 0) {
      ++afterKill["partial backup left"];
    }
    EXPECT_EQ(left, std::vector<std::string>{});
    if (after == Looks::Patched) {
      ResetContainer();
    }
    return before;
  };
  // The latest plain kill that left the original and the earliest that left
  // it patched: the copy ran between them.
  Milliseconds early{0};
  Milliseconds late = plainRun * 11 / 10;
  for (const Round& round : plan) {
    const Looks before = kill(round);
    if (!round.backup && before == Looks::Original) {
      early = std::max(early, round.delay);
    } else if (!round.backup && before == Looks::Patched) {
      late = std::min(late, round.delay);
    }
    if (HasFailure()) {
      break;
    }
  }
  // Under a changing load a run can take much less or more than the one
  // timed, and the spread miss the copy; then kills are aimed between the
  // two, each taking the place of the bound it lands on.
  for (int aimed = 0; aimed < 8 && afterKill["killed, torn"] == 0 && !HasFailure(); ++aimed) {
    const Milliseconds delay = (early + late) / 2;
    ++afterKill["aimed"];
    const Looks before = kill({false, delay});
    if (before == Looks::Original) {
      early = delay;
    } else if (before == Looks::Patched) {
      late = delay;
    }
  }
  // A patch much faster than the one timed can slip between those bounds.
  AimFromTheJournalMark(
      plain, "patch", Looks::Original, Looks::Patched, afterKill, [] {},
      [&](Looks before) {
        const Looks after = Recover();
        if (before == Looks::Torn) {
          EXPECT_EQ(after, Looks::Original);
        }
        EXPECT_EQ(FilesBesideTheContainer(), std::vector<std::string>{});
        if (after == Looks::Patched) {
          ResetContainer();
        }
      });
  PrintTally(afterKill);
  // Without one kill in the middle of the copy the loop proved nothing.
  EXPECT_GT(afterKill["killed, torn"], 0) << "no kill landed while the slots were being copied";

  if (fs::exists(partial)) {
    const BoundedRun run = RunTrackCliBounded(withBackup, scratch.Path(), std::chrono::seconds(60));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_STREQ(Name(Compare(backup)), "original");
    EXPECT_STREQ(Name(ContainerLooks()), "patched");
    EXPECT_EQ(FilesBesideTheContainer(), std::vector<std::string>{backup.filename().string()});
  }
}

// restore of every slot from the backup, killed at moments spread over its
// run: after recover the container is as it was before the restore (patched)
// or fully restored, never a mix, and only the backup is beside it.
TEST_F(TrackCliKillLoop, ARestoreKilledAnywhereLeavesThePatchedOrTheRestoredContainer) {
  const std::vector<std::wstring> restore = {L"restore", Container()};
  fs::copy_file(OriginalPath(), Box() / "BGMLink.g1l.bak");
  const std::vector<std::string> onlyTheBackup = {"BGMLink.g1l.bak"};

  WritePatchedContainer();
  const Clock::time_point start = Clock::now();
  const BoundedRun whole = RunTrackCliBounded(restore, scratch.Path(), std::chrono::seconds(60));
  const auto took = std::chrono::duration_cast<Milliseconds>(Clock::now() - start);
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  ASSERT_STREQ(Name(ContainerLooks()), "original");
  std::cout << "a whole restore takes " << took.count() << " ms\n";

  std::map<std::string, int> afterKill;
  // Comparing every slot takes more than half of the run and writes
  // nothing: a quarter of the kills go over the whole run, the others over
  // the part that journals, copies and flushes.
  const unsigned rounds = std::max(4u, EnvironmentNumber("TRACKKIT_KILL_ROUNDS", 12) * 2 / 3);
  std::vector<Milliseconds> delays = SpreadDelays(rounds / 4, took * 11 / 10, random);
  for (const Milliseconds delay : SpreadDelays(rounds - rounds / 4, took * 55 / 100, random)) {
    delays.push_back(took * 55 / 100 + delay);
  }
  std::shuffle(delays.begin(), delays.end(), random);
  const auto kill = [&](Milliseconds delay) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", restore killed after " +
                 std::to_string(delay.count()) + " ms");
    WritePatchedContainer();
    bool killed = false;
    const Looks before = KillAfter(restore, delay, killed);
    ++afterKill[std::string(killed ? "killed, " : "ended, ") + Name(before)];
    if (!killed) {
      EXPECT_EQ(before, Looks::Original);
    }
    const Looks after = Recover();
    if (before == Looks::Torn) {
      EXPECT_EQ(after, Looks::Patched);
    }
    EXPECT_EQ(FilesBesideTheContainer(), onlyTheBackup);
  };
  for (const Milliseconds delay : delays) {
    kill(delay);
    if (HasFailure()) {
      break;
    }
  }
  // A loaded machine makes one run's time no guide to the next, and the
  // spread can miss the copy.
  AimFromTheJournalMark(
      restore, "restore", Looks::Patched, Looks::Original, afterKill,
      [&] { WritePatchedContainer(); },
      [&](Looks before) {
        const Looks after = Recover();
        if (before == Looks::Torn) {
          EXPECT_EQ(after, Looks::Patched);
        }
        EXPECT_EQ(FilesBesideTheContainer(), onlyTheBackup);
      });
  PrintTally(afterKill);
  EXPECT_GT(afterKill["killed, torn"], 0) << "no kill landed while the slots were being copied";
}

// recover itself killed at moments spread over its putting back of a torn
// container: the next recover must still find the journal fit to use and
// leave the original, with nothing beside it.
TEST_F(TrackCliKillLoop, ARecoverKilledAnywhereLeavesTheOriginalAfterTheNextRecover) {
  const fs::path journal = Box() / "BGMLink.g1l.journal";
  // A complete journal of the whole patch, from a patch killed in its copy.
  bool killed = false;
  KillAfterJournalMark({L"patch", Container(), Mods()}, std::chrono::microseconds(0), killed);
  ASSERT_TRUE(killed) << "the patch ended before it could be killed in its copy";
  ASSERT_TRUE(fs::exists(journal));
  const Bytes journalBytes = ReadWhole(journal);
  // Torn half way, in the middle of a chunk: slots before it patched.
  const std::size_t cut = SlotOffsets[35] + 1000;
  Bytes torn = original;
  std::memcpy(torn.data() + SlotOffsets[0], patched.data() + SlotOffsets[0], cut - SlotOffsets[0]);
  const auto leaveTorn = [&] {
    WriteBytes(ContainerPath(), torn);
    WriteBytes(journal, journalBytes);
  };
  leaveTorn();
  const Clock::time_point start = Clock::now();
  const BoundedRun whole =
      RunTrackCliBounded({L"recover", Container()}, scratch.Path(), std::chrono::seconds(60));
  const auto took = std::chrono::duration_cast<Milliseconds>(Clock::now() - start);
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  ASSERT_STREQ(Name(ContainerLooks()), "original");
  std::cout << "a whole recover of the torn container takes " << took.count() << " ms\n";

  std::map<std::string, int> afterKill;
  const auto kill = [&](Milliseconds delay) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", recover killed after " +
                 std::to_string(delay.count()) + " ms");
    leaveTorn();
    bool stopped = false;
    KillAfter({L"recover", Container()}, delay, stopped);
    const Sameness same = CompareFile(ContainerPath(), original, torn);
    ++afterKill[std::string(stopped ? "killed, " : "ended, ") + (same.asFirst ? "original"
                                                                 : same.asSecond
                                                                     ? "still torn"
                                                                     : "partly put back")];
    EXPECT_EQ(Recover(), Looks::Original);
    EXPECT_EQ(FilesBesideTheContainer(), std::vector<std::string>{});
    return same;
  };
  const unsigned rounds = EnvironmentNumber("TRACKKIT_KILL_ROUNDS", 12);
  for (const Milliseconds delay : SpreadDelays(rounds, took, random)) {
    kill(delay);
    if (HasFailure()) {
      break;
    }
  }
  // Aimed into the putting back when the spread missed it.
  Milliseconds early{0};
  Milliseconds late = took;
  for (int aimed = 0; aimed < 8 && afterKill["killed, partly put back"] == 0 && !HasFailure();
       ++aimed) {
    ++afterKill["aimed"];
    const Milliseconds delay = (early + late) / 2;
    const Sameness same = kill(delay);
    if (same.asFirst) {
      late = delay;
    } else if (same.asSecond) {
      early = delay;
    }
  }
  PrintTally(afterKill);
  EXPECT_GT(afterKill["killed, partly put back"], 0)
      << "no kill landed while recover put the original bytes back";
}

}  // namespace
