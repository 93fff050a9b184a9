#pragma once

#include <string>

// Every slot's size, two slots a line: "1.SIZE   \t2.SIZE\n" and so on, after
// a header line. Built from the slot table alone.
std::wstring FormatSlotSizeReport();
