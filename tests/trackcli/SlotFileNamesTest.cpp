/*
 * Feeds file names to WhyNotASlotFile and compares the explanation that comes back with the one a
 * table row expects. A row gives a name, the number of slots and whether case counts, and expects
 * either no reason or one exact text. The rows also fix which fault is named when a name has two:
 * a number out of range goes before a leading zero, so 071.kvs of 70 slots is told there is no
 * slot 71, and a leading zero goes before the extension's case, as in 055.KVS.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/Utf8.h"
#include "trackcli/SlotFileNames.h"

namespace {

TEST(WhyNotASlotFile, NamesWhatIsWrongWithANameThatLooksLikeASlotFile) {
  constexpr bool kSensitive = true;
  constexpr bool kInsensitive = false;
  // Fits only rows whose slotCount is 70; the row with 4294967295 slots spells out its own range.
  const std::wstring ofSeventy = L" (the slots are 1 to 70)";
  const struct {
    const wchar_t* name;
    std::uint32_t slotCount;
    bool caseSensitive;
    std::optional<std::wstring> reason;  // none for a slot file and for other names
  } cases[] = {
      {L"55.kvs", 70, kSensitive, std::nullopt},
      {L"1.kvs", 70, kSensitive, std::nullopt},
      {L"70.kvs", 70, kSensitive, std::nullopt},
      {L"055.kvs", 70, kSensitive, L"a leading zero (slot 55's file is 55.kvs)"},
      {L"055.KVS", 70, kSensitive, L"a leading zero (slot 55's file is 55.kvs)"},
      {L"71.kvs", 70, kSensitive, L"there is no slot 71" + ofSeventy},
      {L"071.kvs", 70, kSensitive, L"there is no slot 71" + ofSeventy},
      {L"71.kvs", 2000, kSensitive, std::nullopt},
      {L"0.kvs", 70, kSensitive, L"there is no slot 0" + ofSeventy},
      {L"000.kvs", 70, kSensitive, L"there is no slot 0" + ofSeventy},
      {L"55.KVS", 70, kSensitive,
       L"the extension is not .kvs in lower case (slot 55's file is 55.kvs)"},
      {L"55.kVs", 70, kSensitive,
       L"the extension is not .kvs in lower case (slot 55's file is 55.kvs)"},
      {L"55.KVS", 70, kInsensitive, std::nullopt},
      {L"a.kvs", 70, kSensitive, std::nullopt},
      {L"5a.kvs", 70, kSensitive, std::nullopt},
      {L"+2.kvs", 70, kSensitive, std::nullopt},
      {L" 3.kvs", 70, kSensitive, std::nullopt},
      {L"55.txt", 70, kSensitive, std::nullopt},
      {L"55.kv", 70, kSensitive, std::nullopt},
      {L".kvs", 70, kSensitive, std::nullopt},
      {L"55.kvs.bak", 70, kSensitive, std::nullopt},
      {L"55", 70, kSensitive, std::nullopt},
      // Too many digits for any slot: the number as written, not a clamped one.
      {L"99999999999.kvs", 70, kSensitive, L"there is no slot 99999999999" + ofSeventy},
      {L"0099999999999.kvs", 70, kSensitive, L"there is no slot 99999999999" + ofSeventy},
      {L"123456789012345678901234567890.kvs", 70, kSensitive,
       L"there is no slot 123456789012345678901234567890" + ofSeventy},
      {L"4294967296.kvs", 4294967295u, kSensitive,
       L"there is no slot 4294967296 (the slots are 1 to 4294967295)"},
      {L"4294967295.kvs", 4294967295u, kSensitive, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name) + " of " + std::to_string(c.slotCount) +
                 (c.caseSensitive ? ", case-sensitive" : ", case-insensitive"));
    // Compares whole optionals: a row without a reason fails on any text, and a row with one fails
    // on a single changed character.
    EXPECT_EQ(WhyNotASlotFile(c.name, c.slotCount, c.caseSensitive), c.reason);
  }
}

}  // namespace
