#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/FileSystem.h"
#include "common/SystemCallFailure.h"
#include "trackpatch/SlotTable.h"

// A slot table taken from a track list as the exporter writes it, for a
// version of the container other than the built-in one: slot N is the range
// START..END of line N ("N START~END SIZE", eight upper-case hex digits each,
// CR LF).

// Usage: the file is not a track list as the exporter writes it, so the
// command line named the wrong file. Refused: a track list, but not one the
// container can be patched with.
enum class SlotListErrorKind { Usage, Refused };

struct SlotListError {
  SlotListErrorKind kind = SlotListErrorKind::Usage;
  std::uint64_t line = 0;  // from 1
  std::wstring message;    // one line without its end: "LIST line 3: ..."
};

struct SlotListParse {
  // START of every line, then the last END: N+1 boundaries for N slots.
  // Empty when there is an error.
  std::vector<std::uint32_t> offsets;
  std::optional<SlotListError> error;
};

// Checks the format and the table's own consistency. A malformed line
// anywhere wins over a refused one before it, so that a file that is no track
// list is always a usage error.
SlotListParse ParseSlotList(const std::byte* text, std::size_t size, const std::wstring& listName);

// What needs the container as it is now: the last END is its size, every
// START holds "KOVS" (a stream imported earlier begins with it too), and no
// other place does, as the exporter would have made a track of it. offsets
// is what ParseSlotList gave; markers what the exporter's search finds in
// the container, closed by its size.
std::optional<SlotListError> CheckSlotListAgainstMarkers(std::span<const std::uint32_t> offsets,
                                                         std::span<const std::uint32_t> markers,
                                                         std::uint64_t size,
                                                         const std::wstring& listName);

// The same, searching the container's bytes in memory.
std::optional<SlotListError> CheckSlotListAgainstContainer(std::span<const std::uint32_t> offsets,
                                                           const std::byte* view,
                                                           std::uint64_t size,
                                                           const std::wstring& listName);

// The slot table a command works with: the built-in one, or the one of a
// track list given with --slots. It owns its boundaries, so a copy is whole.
struct ChosenSlotTable {
  // N+1 boundaries for N slots; empty when a list cannot serve.
  std::vector<std::uint32_t> offsets;
  std::wstring name = L"the built-in slot table";  // or the list's path
  bool builtIn = true;
  // Why the list cannot serve, or the failed open or read of it (its path
  // the one given).
  std::optional<SlotListError> error;
  std::optional<SystemCallFailure> failure;

  bool Usable() const { return !error && !failure; }
  SlotTable Table() const { return {offsets}; }
};

// The built-in table.
ChosenSlotTable BuiltInSlotTableChoice();

// Reads the list at path whole and parses it; its messages name it by path.
// An empty file is a usage error.
ChosenSlotTable LoadSlotList(FileSystem& fileSystem, const std::wstring& path);

// The list's table when a list is given, else the built-in one.
ChosenSlotTable ChooseSlotTable(FileSystem& fileSystem, const std::optional<std::wstring>& list);

enum class SlotSizeFormat { Lines, Text };

// A table's slot sizes as `sizes` prints them: "N SIZE" a line, or the
// importer window's two-column text.
std::wstring FormatSlotSizes(std::span<const std::uint32_t> offsets, SlotSizeFormat format);
