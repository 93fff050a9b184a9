/*
 * Checks that ShowSystemError shows its owner one message, with the operation's text and the code
 * as title.
 */
#include <gtest/gtest.h>

#include "common/SystemError.h"
#include "support/RecordingMessageOwner.h"

namespace {

TEST(ShowSystemError, TitlesTheTextWithTheCodeInUnsignedDecimal) {
  const struct {
    SystemErrorCode code;
    std::wstring title;
  } cases[] = {{0, L"0"}, {2, L"2"}, {32, L"32"}, {1006, L"1006"}, {4294967295u, L"4294967295"}};
  // The last code is the largest in 32 bits; printed as signed it would read -1.
  for (const auto& c : cases) {
    RecordingMessageOwner owner;
    ShowSystemError(owner, kFileOpenError, c.code);
    ASSERT_EQ(owner.shown.size(), 1u);
    EXPECT_EQ(owner.shown[0], (ShownMessage{L"FileOpen Error!", c.title, MessageIcon::None}));
  }
}

}  // namespace
