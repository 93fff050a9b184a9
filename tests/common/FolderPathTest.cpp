/*
 * Checks the two helpers that make a folder path ready for a file name to be appended. Both look
 * at the last character only and refuse empty text with a RangeError; they differ in which
 * separator they add.
 */
#include <gtest/gtest.h>

#include "common/FileSystem.h"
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
    // A final "/" does not count as a backslash, so "C:/music/" still gets one, while two
    // backslashes at the end are left as they are.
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

// "\" on Windows, where it is EnsureTrailingBackslash, "/" elsewhere.
TEST(EnsureTrailingSeparator, AddsThePlatformsSeparatorUnlessItIsLast) {
  const std::wstring separator(1, FolderSeparator());
  const FolderCase cases[] = {
      {L"music", L"music" + separator},
      {L"music" + separator, L"music" + separator},
      {separator, separator},
      {L"音乐" + separator + L"导出", L"音乐" + separator + L"导出" + separator},
  };
  // A path that is only the separator already ends in one and stays unchanged.
  for (const FolderCase& c : cases) {
    EXPECT_EQ(EnsureTrailingSeparator(c.folder), c.prefix);
  }
  // There is no last character to look at, so empty text is an error and not the root folder.
  EXPECT_THROW(EnsureTrailingSeparator(L""), RangeError);
}

}  // namespace
