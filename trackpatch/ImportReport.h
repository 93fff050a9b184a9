#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/SystemCallFailure.h"

// What became of one slot's stream file.
enum class SlotOutcome {
  NotOpened,   // no such file, or it cannot be opened: failure holds the open's code
  TooLarge,    // larger than the slot
  Empty,       // 0 bytes: failure holds the failed mapping
  Unreadable,  // its mapping or view failed
  Fits,        // mapped, and no larger than the slot: ready to be copied
  Replaced,    // copied over the start of the slot
  // The copy into the container failed part way (the command-line patch
  // only, which then leaves its journal for recover): failure says why.
  WriteFailed,
  // The file's bytes were no longer those checked and journaled when the
  // copy came to them (the command-line patch only): nothing more is copied.
  ChangedAfterCheck,
  // The slot already starts with the file's bytes (the command-line patch
  // only): it is not written.
  Unchanged,
};

struct SlotResult {
  std::uint32_t slot = 0;
  SlotOutcome outcome = SlotOutcome::NotOpened;
  std::wstring path;
  std::uint64_t streamSize = 0;  // once the file is open
  std::uint32_t slotSize = 0;
  SystemCallFailure failure;  // for NotOpened, Empty, Unreadable and WriteFailed
};

// What the import tells as it happens. The window shows some of it as
// message boxes; the command-line tool writes all of it as lines.
class ImportReport {
 public:
  virtual ~ImportReport() = default;

  virtual void SystemCallFailed(const SystemCallFailure& failure) = 0;
  // The container is not of the size the slot table was made for.
  virtual void ContainerSizeRefused(const std::wstring& path, std::uint64_t expected,
                                    std::uint64_t actual) = 0;
  // Every slot, in order, once its outcome is known.
  virtual void SlotDone(const SlotResult& result) = 0;
};

// What the import did, for the caller to judge.
struct ImportOutcome {
  bool containerMapped = false;  // else the container was left as it was
  std::vector<SlotResult> slots;
  bool flushed = false;  // the changes were written back to the file
};
