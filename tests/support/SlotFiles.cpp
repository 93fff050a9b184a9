/*
 * Names each slot file by its decimal number, without leading zeros.
 */
#include "SlotFiles.h"

#include <string>

void WriteSlotFile(const std::filesystem::path& folder, std::uint32_t slot, const Bytes& bytes) {
  std::filesystem::create_directories(folder);
  WriteBytes(folder / (std::to_string(slot) + ".kvs"), bytes);
}
