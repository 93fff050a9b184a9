#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "TrackCliProcess.h"
#include "support/OutputText.h"
#include "support/TempFolder.h"

// Ctrl-C or SIGTERM while split writes a track: the program still ends by
// the signal, but the track it was writing is gone rather than cut under its
// name while the list gives its whole size.

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHeader = 0x130;
// Tracks of tens of MiB, so that a stop lands inside one's copy.
const std::vector<std::size_t> kTrackSizes = {std::size_t{24} << 20, std::size_t{32} << 20,
                                              std::size_t{40} << 20};

// The header, then each track: "KOVS" and letters that make no other marker.
Bytes BigContainer() {
  std::size_t total = kHeader;
  for (const std::size_t size : kTrackSizes) {
    total += size;
  }
  Bytes bytes(total, std::byte{'h'});
  std::size_t at = kHeader;
  for (const std::size_t size : kTrackSizes) {
    for (std::size_t block = 0; block < size; block += 4096) {
      const auto letter = static_cast<std::byte>('a' + (at + block) / 4096 % 16);
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + block),
                  std::min<std::size_t>(4096, size - block), letter);
    }
    std::memcpy(bytes.data() + at, "KOVS", 4);
    at += size;
  }
  return bytes;
}

std::size_t TrackStart(std::size_t track) {
  std::size_t start = kHeader;
  for (std::size_t k = 1; k < track; ++k) {
    start += kTrackSizes[k - 1];
  }
  return start;
}

// The track files there now, as 1-based numbers.
std::vector<std::size_t> TracksPresent(const fs::path& out) {
  std::vector<std::size_t> present;
  for (std::size_t track = 1; track <= kTrackSizes.size(); ++track) {
    if (fs::exists(out / (std::to_string(track) + ".kvs"))) {
      present.push_back(track);
    }
  }
  return present;
}

// Waits until the folder gets its first track file, or the limit passes.
bool FirstTrackCreated(int watch, int limitMs) {
  char events[4096];
  for (;;) {
    pollfd ready{watch, POLLIN, 0};
    if (poll(&ready, 1, limitMs) != 1) {
      return false;
    }
    const ssize_t got = read(watch, events, sizeof events);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->len > 0 && std::string(event->name) == "1.kvs") {
        return true;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

struct StopCase {
  int signal;
  const char* name;
  bool json;
};

void PrintTo(const StopCase& c, std::ostream* out) {
  *out << c.name << (c.json ? " with --json" : "");
}

class TrackCliSplitStopSignals : public ::testing::TestWithParam<StopCase> {
 protected:
  TempFolder work;
  TempFolder scratch;
};

TEST_P(TrackCliSplitStopSignals, LeaveNoTrackCutUnderItsName) {
  const StopCase c = GetParam();
  const Bytes container = BigContainer();
  const fs::path containerPath = work.Path() / "BGMLink.g1l";
  WriteBytes(containerPath, container);
  const fs::path out = work.Path() / "out";
  // The moment is made certain by stopping the process and looking: the
  // signal goes only to a split seen holding a track shorter than its size.
  bool signalledInsideATrack = false;
  for (int attempt = 0; attempt < 40 && !signalledInsideATrack; ++attempt) {
    fs::remove_all(out);
    fs::create_directories(out);
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, out.c_str(), IN_CREATE), 0);
    std::vector<std::wstring> arguments = {L"split", WindowText(containerPath), WindowText(out)};
    if (c.json) {
      arguments.insert(arguments.begin() + 1, L"--json");
    }
    TrackCliProcess split(arguments, scratch.Path());
    ASSERT_TRUE(split.Started());
    const bool created = FirstTrackCreated(watch, 20000);
    close(watch);
    ASSERT_TRUE(created) << split.Err();
    if (!split.Stop()) {
      continue;  // it had finished already
    }
    const std::vector<std::size_t> present = TracksPresent(out);
    ASSERT_FALSE(present.empty());
    const std::size_t cut = present.back();
    if (fs::file_size(out / (std::to_string(cut) + ".kvs")) >= kTrackSizes[cut - 1]) {
      split.Continue();
      ASSERT_TRUE(split.WaitFor(std::chrono::seconds(20)));
      continue;
    }
    signalledInsideATrack = true;
    split.Signal(c.signal);
    split.Continue();
    ASSERT_TRUE(split.WaitFor(std::chrono::seconds(20)));

    // Ended by the signal, as a shell sees it: 128 + its number.
    EXPECT_TRUE(split.KilledBySignal());
    EXPECT_EQ(split.EndingSignal(), c.signal);
    EXPECT_FALSE(fs::exists(out / (std::to_string(cut) + ".kvs")))
        << "track " << cut << " left cut under its name";
    // The list was whole before any track; the tracks before the cut one
    // are whole.
    EXPECT_EQ(ReadText(out / "bgmlist.txt").size(), kTrackSizes.size() * 30);
    for (std::size_t track = 1; track < cut; ++track) {
      const Bytes written = ReadBytes(out / (std::to_string(track) + ".kvs"));
      const auto start = static_cast<std::ptrdiff_t>(TrackStart(track));
      EXPECT_TRUE(written == Bytes(container.begin() + start,
                                   container.begin() + start +
                                       static_cast<std::ptrdiff_t>(kTrackSizes[track - 1])))
          << "track " << track;
    }
    EXPECT_EQ(TracksPresent(out).size(), cut - 1);
    const std::string err = split.Err();
    EXPECT_NE(err.find(std::to_string(cut) + ".kvs: not written, the part written was removed"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(std::string("split stopped by ") + c.name + ": " + std::to_string(cut - 1) +
                       (cut == 2 ? " track, " : " tracks, ")),
              std::string::npos)
        << err;
    // No document: the program did not finish, it was ended.
    if (c.json) {
      EXPECT_EQ(split.Out(), "");
    }
  }
  EXPECT_TRUE(signalledInsideATrack) << "no attempt caught split inside a track";
}

INSTANTIATE_TEST_SUITE_P(Signals, TrackCliSplitStopSignals,
                         ::testing::Values(StopCase{SIGINT, "SIGINT", false},
                                           StopCase{SIGTERM, "SIGTERM", true}),
                         [](const ::testing::TestParamInfo<StopCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
