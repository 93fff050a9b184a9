#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/MessageOwner.h"

// A stand-in for the container of the accepted size: random bytes with the
// marker at the start of each of the 70 slots, the same every run. Made once
// and kept: memory the process has just been given is slow to touch the first
// time on some virtual machines, which would be measured as well.
const std::vector<std::byte>& GeneratedContainer();
// The same bytes, written a mebibyte at a time, so that making the file does
// not raise the writer's own memory.
void WriteGeneratedContainer(const std::filesystem::path& path);
// A replacement for slot N that fills it exactly: other random bytes behind a
// marker.
std::vector<std::byte> GeneratedStream(std::uint32_t slot);

void WriteFile(const std::filesystem::path& path, std::span<const std::byte> bytes);

// Where the benchmarks keep their files: $TRACKKIT_BENCH_DIR if set, else a
// folder of their own in the temporary folder, removed at exit.
const std::filesystem::path& BenchFolder();

std::wstring PathText(const std::filesystem::path& path);

// A command that reports anything has failed; the measurement is then void.
class CountingMessageOwner : public MessageOwner {
 public:
  void ShowMessage(const std::wstring& text, const std::wstring& title, MessageIcon icon) override;
  int shown = 0;
};
