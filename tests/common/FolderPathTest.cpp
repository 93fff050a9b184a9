#include <gtest/gtest.h>

#include "common/FolderPath.h"
#include "common/LibraryException.h"

namespace {

struct FolderCase {
  std::wstring folder;
  std::wstring prefix;
};

TEST(EnsureTrailingBackslash, LooksOnlyAtTheLastCharacter) {
  const FolderCase cases[] = {
      {L"C:\\music", L"C:\\music\\"},
      {L"C:\\music\\", L"C:\\music\\"},
      {L"C:\\", L"C:\\"},
      {L"\\", L"\\"},
      {L"x", L"x\\"},
      {L"C:/music/", L"C:/music/\\"},
      {L"D:\\音乐\\导出", L"D:\\音乐\\导出\\"},
      {L"C:\\music\\\\", L"C:\\music\\\\"},
  };
  for (const FolderCase& c : cases) {
    EXPECT_EQ(EnsureTrailingBackslash(c.folder), c.prefix);
  }
}

TEST(EnsureTrailingBackslash, EmptyTextRaisesTheRangeError) {
  try {
    EnsureTrailingBackslash(L"");
    FAIL() << "no exception";
  } catch (const LibraryException& error) {
    EXPECT_NE(dynamic_cast<const RangeError*>(&error), nullptr);
    EXPECT_EQ(error.Message(), L"Range check error");
  }
}

}  // namespace
