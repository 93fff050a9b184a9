#pragma once

#include <cstdint>
#include <string>

// 161697280 as "161,697,280".
std::wstring GroupedNumber(std::uint64_t value);

// "1 slot", "3 slots".
std::wstring Counted(std::uint64_t count, const wchar_t* singular, const wchar_t* plural);
