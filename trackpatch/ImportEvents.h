#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "common/SystemCallFailure.h"

// What became of one slot's stream file.
enum class SlotOutcome {
  NotOpened,   // no such file, or it cannot be opened: failure holds the open's code
  TooLarge,    // larger than the slot
  Empty,       // 0 bytes: failure holds the failed mapping
  Unreadable,  // its mapping or view failed
  Fits,        // mapped, and no larger than the slot: ready to be copied
  Replaced,    // copied over the start of the slot
};

struct SlotResult {
  std::uint32_t slot = 0;
  SlotOutcome outcome = SlotOutcome::NotOpened;
  std::wstring path;
  std::uint64_t streamSize = 0;  // once the file is open
  std::uint32_t slotSize = 0;
  SystemCallFailure failure;  // for NotOpened, Empty and Unreadable
};

// The size check's refusal as the window shows it (its box's text); the
// command-line tool quotes it too.
inline constexpr wchar_t kSizeCheckFailedText[] = L"文件大小效验失败!";

// The container is not of the size the slot table was made for.
struct ContainerSizeRefused {
  std::wstring path;
  std::uint64_t expected = 0;
  std::uint64_t actual = 0;
};

// What the import tells as it happens, once the record holds it: a failed
// system call of the container, its refused size, or a slot's outcome (every
// slot, in order). The window shows some of it as message boxes.
using ImportEvent = std::variant<SystemCallFailure, ContainerSizeRefused, SlotResult>;
using ImportListener = std::function<void(const ImportEvent&)>;
