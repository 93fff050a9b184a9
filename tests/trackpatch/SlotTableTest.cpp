#include <gtest/gtest.h>

#include <string>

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
    EXPECT_EQ(SlotSize(c.slot), c.end - c.start) << c.slot;
  }
}

// Worked out from the table apart from the code under test.
const wchar_t kExpectedReport[] =
    L"序列号.文件大小bytes\n"
    L"1.1555791   \t2.1686308\n"
    L"3.522148   \t4.1833752\n"
    L"5.1074982   \t6.1287248\n"
    L"7.620464   \t8.169667\n"
    L"9.190677   \t10.135813\n"
    L"11.528113   \t12.2448378\n"
    L"13.2462192   \t14.3569955\n"
    L"15.2916442   \t16.1914020\n"
    L"17.2038721   \t18.3404936\n"
    L"19.2495776   \t20.3248567\n"
    L"21.2490104   \t22.2424438\n"
    L"23.2102887   \t24.1828864\n"
    L"25.2251473   \t26.2449367\n"
    L"27.2912102   \t28.2960658\n"
    L"29.2659409   \t30.2205052\n"
    L"31.2020524   \t32.1933268\n"
    L"33.2134379   \t34.2417063\n"
    L"35.1891052   \t36.1840582\n"
    L"37.2486929   \t38.2575935\n"
    L"39.1578275   \t40.3733149\n"
    L"41.103335   \t42.2893966\n"
    L"43.2680035   \t44.2989227\n"
    L"45.3503059   \t46.2907276\n"
    L"47.3117802   \t48.3456822\n"
    L"49.3827017   \t50.2574345\n"
    L"51.2067049   \t52.2949382\n"
    L"53.2440616   \t54.1345098\n"
    L"55.3079427   \t56.2878909\n"
    L"57.3776110   \t58.2097253\n"
    L"59.1976151   \t60.2521403\n"
    L"61.3044398   \t62.2721104\n"
    L"63.5113380   \t64.2555569\n"
    L"65.2979030   \t66.3197986\n"
    L"67.1328110   \t68.1135509\n"
    L"69.1262380   \t70.4176072\n";

TEST(SlotSizeReportTest, ListsEverySlotTwoALine) {
  EXPECT_EQ(FormatSlotSizeReport(), kExpectedReport);
}

}  // namespace
