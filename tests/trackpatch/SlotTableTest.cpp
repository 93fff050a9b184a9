/*
 * Pins the slot table to known offsets and compares the formatted size report with a stored text.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/ExpectedSlotSizeReport.h"
#include "trackpatch/Bgmlinkg1lbaseinfo.h"
#include "trackpatch/SlotSizeReport.h"

namespace {

TEST(SlotTableTest, BoundariesAreThoseOfTheKnownContainer) {
  EXPECT_EQ(ExpectedContainerSize, 0x09A34F30u);
  const struct {
    std::uint32_t slot;
    std::uint32_t start;
    std::uint32_t end;
  } cases[] = {
      {1, 0x00000130, 0x0017BE7F},  {8, 0x0082EF85, 0x00858648},  {41, 0x04D3F554, 0x04D588FB},
      {55, 0x07065249, 0x07354F4C}, {70, 0x09639668, 0x09A34F30},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SlotOffsets[c.slot - 1], c.start) << c.slot;
    // The end is exclusive: slot 1 holds 0x0017BE7F - 0x00000130 = 0x0017BD4F bytes. Slot 70 ends
    // at the container's size.
    EXPECT_EQ(SlotSize(c.slot), c.end - c.start) << c.slot;
  }
}

TEST(SlotSizeReportTest, ListsEverySlotTwoALine) {
  EXPECT_EQ(FormatSlotSizeReport(), kExpectedSlotSizeReport);
}

}  // namespace
