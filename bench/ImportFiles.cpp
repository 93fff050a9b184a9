/*
 * Fills the benchmark folder once, on the first call for the shared instance, with two generated
 * containers and one stream file per slot, keeping the streams in memory as well.
 */
#include "ImportFiles.h"

#include <string>

#include "GeneratedContainer.h"
#include "trackpatch/Bgmlinkg1lbaseinfo.h"

namespace fs = std::filesystem;

ImportFiles::ImportFiles()
    : container(BenchFolder() / "import" / "BGMLink.g1l"),
      copy(BenchFolder() / "import" / "copy.g1l"),
      everySlot(BenchFolder() / "import" / "every slot"),
      loneSlot(BenchFolder() / "import" / "slot 55") {
  fs::create_directories(everySlot);
  fs::create_directories(loneSlot);
  WriteGeneratedContainer(container);
  WriteGeneratedContainer(copy);
  for (std::uint32_t slot = 1; slot <= SlotCount; ++slot) {
    streams.push_back(GeneratedStream(slot));
    WriteFile(everySlot / (std::to_string(slot) + ".kvs"), streams.back());
  }
  // Needs the loop above to have run: slot 55 sits at index 54.
  WriteFile(loneSlot / (std::to_string(kLoneSlot) + ".kvs"), streams[kLoneSlot - 1]);
}

const ImportFiles& SharedImportFiles() {
  static const ImportFiles files;
  return files;
}

// Both ends count: slot 55 alone gives SlotOffsets[55] - SlotOffsets[54].
std::int64_t StreamBytes(std::uint32_t first, std::uint32_t last) {
  return static_cast<std::int64_t>(SlotOffsets[last] - SlotOffsets[first - 1]);
}
