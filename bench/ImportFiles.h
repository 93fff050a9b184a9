#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

// The files the import benchmarks share, made once: a container for the
// window's import, a spare copy for the baselines, and the stream folders,
// every slot and slot 55 alone.
// Every command writes the same stream bytes, so each run starts from the
// state the one before left.
inline constexpr std::uint32_t kLoneSlot = 55;

struct ImportFiles {
  ImportFiles();

  std::filesystem::path container;
  std::filesystem::path copy;
  std::filesystem::path everySlot;
  std::filesystem::path loneSlot;
  std::vector<std::vector<std::byte>> streams;
};

const ImportFiles& SharedImportFiles();

// The bytes of slots first..last, as the table gives them.
std::int64_t StreamBytes(std::uint32_t first, std::uint32_t last);
