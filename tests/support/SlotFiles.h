#pragma once

#include <cstdint>
#include <filesystem>

#include "support/TempFolder.h"

// Slot N's file, N.kvs, written in the folder, which is made first if need be.
void WriteSlotFile(const std::filesystem::path& folder, std::uint32_t slot, const Bytes& bytes);
