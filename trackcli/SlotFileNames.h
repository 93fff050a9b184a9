#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Why a name that looks like a slot file ("055.kvs", "0.kvs", "71.kvs",
// "55.KVS") is not one, for a table of slotCount slots; nothing for a real
// slot file's name and for names that do not look like one at all.
std::optional<std::wstring> WhyNotASlotFile(const std::wstring& name, std::uint32_t slotCount,
                                            bool caseSensitive);
