#include "SlotSizeReport.h"

#include <cstdint>

#include "Bgmlinkg1lbaseinfo.h"

namespace {

std::wstring Entry(std::uint32_t slot) {
  return std::to_wstring(slot) + L"." + std::to_wstring(SlotSize(slot));
}

}  // namespace

std::wstring FormatSlotSizeReport() {
  std::wstring report = L"序列号.文件大小bytes\n";
  for (std::uint32_t slot = 1; slot < SlotCount; slot += 2) {
    report += Entry(slot) + L"   \t" + Entry(slot + 1) + L"\n";
  }
  return report;
}
