/*
 * Turns a track list into slot boundaries and checks them against a container. LoadSlotList reads
 * the file whole and passes it to ParseSlotList, where LineReader checks the form of each line and
 * Inconsistency its fit with the line before. The container checks are separate calls, made with
 * the offsets of a successful parse, and rely on those being in ascending order. Slot N lies
 * between offsets[N - 1] and offsets[N], and comes from line N, so slot indexes double as line
 * numbers in the messages.
 */
#include "SlotList.h"

#include <algorithm>
#include <cstring>

#include "OpenedFile.h"
#include "TextFormat.h"
#include "common/SystemError.h"
#include "trackpatch/Bgmlinkg1lbaseinfo.h"
#include "trackpatch/SlotSizeReport.h"
#include "tracksplit/StreamScanner.h"
#include "tracksplit/TrackList.h"

namespace {

// The longest track number a 32-bit container can need.
constexpr std::size_t kMostNumberDigits = 10;

SlotListError MakeError(SlotListErrorKind kind, const std::wstring& listName, std::uint64_t line,
                        const std::wstring& problem) {
  return {kind, line, listName + L" line " + std::to_wstring(line) + L": " + problem};
}

struct ListLine {
  std::uint64_t number = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t size = 0;
};

// Reads one line of the exporter's format from text[at..]; on success moves
// at past its CR LF. Else says what was expected.
class LineReader {
 public:
  // Keeps only a pointer to the text, so the buffer must outlive the reader.
  LineReader(const std::byte* text, std::size_t size) : text_(text), size_(size) {}

  bool AtEnd() const { return at_ == size_; }

  std::optional<std::wstring> Read(ListLine& line) {
    std::size_t digits = 0;
    // Needs no bounds check of its own, as Peek gives 0 past the end.
    while (Peek(digits) >= '0' && Peek(digits) <= '9') {
      ++digits;
    }
    // Ten digits fit easily in 64 bits, so the sum below cannot overflow. A lone "0" passes here
    // and is refused later by Inconsistency, since numbering starts at 1.
    if (digits == 0 || digits > kMostNumberDigits || (digits > 1 && Peek(0) == '0')) {
      return L"expected the track number, in decimal without leading zeros, at the start";
    }
    line.number = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      line.number = line.number * 10 + static_cast<std::uint64_t>(Peek(i) - '0');
    }
    at_ += digits;
    if (!Take(' ')) {
      return L"expected one space after the track number";
    }
    if (!TakeHex(line.start)) {
      return L"expected START as eight upper-case hex digits";
    }
    if (!Take('~')) {
      return L"expected '~' between START and END";
    }
    if (!TakeHex(line.end)) {
      return L"expected END as eight upper-case hex digits";
    }
    if (!Take(' ')) {
      return L"expected one space between END and SIZE";
    }
    if (!TakeHex(line.size)) {
      return L"expected SIZE as eight upper-case hex digits";
    }
    // Tested ahead of the general case only to give a clearer message for a list saved with LF
    // line ends.
    if (Peek(0) == '\n') {
      return L"the line ends in LF alone, expected CR LF";
    }
    if (!Take('\r') || !Take('\n')) {
      return L"expected CR LF right after SIZE";
    }
    return std::nullopt;
  }

 private:
  // The byte ahead, or 0 past the end.
  char Peek(std::size_t ahead) const {
    // A real zero byte in the text looks the same as the end. That does no harm, as no part of a
    // line may be a zero byte and both are rejected.
    return at_ + ahead < size_ ? static_cast<char>(text_[at_ + ahead]) : '\0';
  }

  bool Take(char expected) {
    if (Peek(0) != expected) {
      return false;
    }
    ++at_;
    return true;
  }

  // Moves at_ only on success; on failure value may hold a partial number. "0000A0F3" gives 41203.
  bool TakeHex(std::uint32_t& value) {
    std::size_t digits = 0;
    value = 0;
    for (;; ++digits) {
      const char c = Peek(digits);
      std::uint32_t digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else if (c >= 'a' && c <= 'f') {
        // Fails at once instead of ending the run: "1234567a" is wrong, and so is "12345678a",
        // whose first eight digits would otherwise be accepted.
        return false;
      } else {
        break;
      }
      // Digits past the eighth are counted but not shifted in, so an overlong number fails the
      // count below without pushing out its high digits.
      if (digits < 8) {
        value = value << 4 | digit;
      }
    }
    if (digits != 8) {
      return false;
    }
    at_ += digits;
    return true;
  }

  const std::byte* text_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The first way a well-formed line does not continue the table, if any.
std::optional<std::wstring> Inconsistency(const ListLine& line, std::uint64_t expectedNumber,
                                          std::optional<std::uint32_t> previousEnd) {
  if (line.number != expectedNumber) {
    return L"numbered " + std::to_wstring(line.number) + L" where " +
           std::to_wstring(expectedNumber) +
           L" was expected; lines are numbered 1, 2, 3 ... without gaps or repeats";
  }
  // The first line has no previous END, so a table may start above 0.
  if (previousEnd && line.start != *previousEnd) {
    return L"START " + Hex8(line.start) + L" is not the previous END " + Hex8(*previousEnd);
  }
  // Must precede the SIZE check, whose unsigned subtraction would wrap if END were below START. It
  // also rules out empty slots, which keeps the boundaries strictly ascending.
  if (line.start >= line.end) {
    return L"START " + Hex8(line.start) + L" is not below END " + Hex8(line.end);
  }
  if (line.size != line.end - line.start) {
    return L"SIZE " + Hex8(line.size) + L" is not END - START, " + Hex8(line.end - line.start);
  }
  return std::nullopt;
}

}  // namespace

SlotListParse ParseSlotList(const std::byte* text, std::size_t size, const std::wstring& listName) {
  SlotListParse parse;
  if (size == 0) {
    parse.error = MakeError(SlotListErrorKind::Usage, listName, 1,
                            L"the file is empty, expected lines \"N START~END SIZE\"");
    return parse;
  }
  LineReader reader(text, size);
  // The first refusal is held back while the remaining lines are read, because a malformed line
  // further down replaces it.
  std::optional<SlotListError> refusal;
  std::optional<std::uint32_t> previousEnd;
  for (std::uint64_t number = 1; !reader.AtEnd(); ++number) {
    ListLine line;
    if (const auto problem = reader.Read(line)) {
      parse.offsets.clear();
      parse.error = MakeError(SlotListErrorKind::Usage, listName, number, *problem);
      return parse;
    }
    if (refusal) {
      continue;  // only looking for a malformed line now
    }
    if (const auto problem = Inconsistency(line, number, previousEnd)) {
      refusal = MakeError(SlotListErrorKind::Refused, listName, number, *problem);
      // Lines taken before the refused one are dropped too, so an error never comes with a partial
      // table.
      parse.offsets.clear();
      continue;
    }
    parse.offsets.push_back(line.start);
    previousEnd = line.end;
  }
  if (refusal) {
    parse.error = refusal;
    return parse;
  }
  // previousEnd is set here: the text is not empty, so at least one line was read, and a line that
  // did not set it led to a return or a refusal.
  parse.offsets.push_back(*previousEnd);
  return parse;
}

std::optional<SlotListError> CheckSlotListAgainstContainer(std::span<const std::uint32_t> offsets,
                                                           const std::byte* view,
                                                           std::uint64_t size,
                                                           const std::wstring& listName) {
  return CheckSlotListAgainstMarkers(
      offsets, FindStreamOffsets(view, static_cast<std::uint32_t>(size)), size, listName);
}

std::optional<SlotListError> CheckSlotListAgainstMarkers(std::span<const std::uint32_t> offsets,
                                                         std::span<const std::uint32_t> markers,
                                                         std::uint64_t size,
                                                         const std::wstring& listName) {
  // Also protects front(), back() and the subtraction below from an empty table.
  if (offsets.size() < 2) {
    return MakeError(SlotListErrorKind::Refused, listName, 1, L"the list holds no slot");
  }
  const std::uint64_t lastLine = offsets.size() - 1;
  // Checked first because the marker walk below depends on it: the last boundary is what stops its
  // inner loop.
  if (offsets.back() != size) {
    return MakeError(SlotListErrorKind::Refused, listName, lastLine,
                     L"the list ends at 0x" + Hex8(offsets.back()) + L" (" +
                         GroupedNumber(offsets.back()) + L" bytes) but the container is " +
                         GroupedNumber(size) + L" bytes");
  }
  // The last entry is the container's size, not a marker, and is left out. markers must hold at
  // least that entry.
  const std::span<const std::uint32_t> found = markers.first(markers.size() - 1);
  for (std::size_t slot = 1; slot < offsets.size(); ++slot) {
    const std::uint32_t start = offsets[slot - 1];
    // The binary search needs the markers in ascending order.
    if (!std::binary_search(found.begin(), found.end(), start)) {
      return MakeError(SlotListErrorKind::Refused, listName, slot,
                       L"the container holds no \"KOVS\" at START " + Hex8(start) +
                           L", so no stream begins there");
    }
  }
  // The exporter starts a track at every marker it finds, with the same
  // search. A marker anywhere but at a START means it would have cut this
  // container elsewhere.
  const auto writtenElsewhere = L", so split did not write this list for this container";
  // Both sequences ascend, so slot only moves forward and one pass is enough. With boundaries
  // 0x10, 0x30, 0x70, a marker at 0x30 moves to slot 2 and equals its START; one at 0x50 stays in
  // slot 2 and is refused.
  std::size_t slot = 1;
  for (const std::uint32_t marker : found) {
    if (marker < offsets.front()) {
      return MakeError(SlotListErrorKind::Refused, listName, 1,
                       L"the container holds \"KOVS\" at " + Hex8(marker) +
                           L", before the first START " + Hex8(offsets.front()) + writtenElsewhere);
    }
    // Stays in range because every marker lies below the container's size, which equals the last
    // boundary.
    while (offsets[slot] <= marker) {
      ++slot;
    }
    if (marker != offsets[slot - 1]) {
      return MakeError(SlotListErrorKind::Refused, listName, slot,
                       L"slot " + std::to_wstring(slot) + L" holds \"KOVS\" at " + Hex8(marker) +
                           L" as well as at its START " + Hex8(offsets[slot - 1]) +
                           writtenElsewhere);
    }
  }
  return std::nullopt;
}

// The name and builtIn keep their defaults, which already describe this table.
ChosenSlotTable BuiltInSlotTableChoice() {
  ChosenSlotTable chosen;
  chosen.offsets.assign(SlotOffsets.begin(), SlotOffsets.end());
  return chosen;
}

ChosenSlotTable LoadSlotList(FileSystem& fileSystem, const std::wstring& path) {
  ChosenSlotTable load;
  load.name = path;
  load.builtIn = false;
  // Read, not mapped: a list another program cuts short under the read is a
  // failed read, not a signal.
  OpenedFile list(fileSystem);
  if (const SystemCallResult opened = list.Open(path, AccessProfile::ReadStreamFile);
      opened.Failed()) {
    // An open or read that fails is stored in failure, while a bad list goes into error. At most
    // one of them is set, and either makes Usable() false.
    load.failure = SystemCallFailure{kFileOpenError, path, opened.ErrorCode()};
    return load;
  }
  // Sized from the opened file; an empty one gives an empty buffer, which ParseSlotList reports as
  // a usage error.
  std::vector<std::byte> text(static_cast<std::size_t>(list.Size()));
  if (const SystemCallResult read = fileSystem.ReadAt(list.Handle(), 0, text.data(), text.size());
      read.Failed()) {
    load.failure = SystemCallFailure{kFileReadError, path, read.ErrorCode()};
    return load;
  }
  // The text is in memory now, so the file need not stay open during parsing.
  list.Close();
  SlotListParse parse = ParseSlotList(text.data(), text.size(), path);
  // Moved without looking at the error, since a failed parse leaves the offsets empty.
  load.offsets = std::move(parse.offsets);
  load.error = std::move(parse.error);
  return load;
}

ChosenSlotTable ChooseSlotTable(FileSystem& fileSystem, const std::optional<std::wstring>& list) {
  return list ? LoadSlotList(fileSystem, *list) : BuiltInSlotTableChoice();
}

std::wstring FormatSlotSizes(std::span<const std::uint32_t> offsets, SlotSizeFormat format) {
  if (format == SlotSizeFormat::Text) {
    return FormatSlotSizeReport(offsets);
  }
  std::wstring lines;
  // Starting at 1 makes an empty table give an empty string. Boundaries 0x10, 0x30, 0x70 give "1
  // 32" and "2 64", in decimal.
  for (std::size_t slot = 1; slot < offsets.size(); ++slot) {
    lines +=
        std::to_wstring(slot) + L" " + std::to_wstring(offsets[slot] - offsets[slot - 1]) + L"\n";
  }
  return lines;
}
