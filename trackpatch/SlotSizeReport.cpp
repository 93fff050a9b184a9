/*
 * Lists slot sizes as the gaps between neighbouring boundaries.
 */
#include "SlotSizeReport.h"

namespace {

// Slots count from 1; slot 0 would index before the first boundary.
std::wstring Entry(std::span<const std::uint32_t> offsets, std::size_t slot) {
  return std::to_wstring(slot) + L"." + std::to_wstring(offsets[slot] - offsets[slot - 1]);
}

}  // namespace

std::wstring FormatSlotSizeReport(std::span<const std::uint32_t> offsets) {
  std::wstring report = L"序列号.文件大小bytes\n";
  // An empty span must not reach size() - 1, which would wrap round.
  const std::size_t count = offsets.empty() ? 0 : offsets.size() - 1;
  for (std::size_t slot = 1; slot <= count; slot += 2) {
    report += Entry(offsets, slot);
    if (slot < count) {
      report += L"   \t" + Entry(offsets, slot + 1);
    }
    report += L"\n";
  }
  return report;
}
