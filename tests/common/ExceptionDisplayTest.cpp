/*
 * Checks two text helpers against tables of inputs and expected results: one finishes an exception
 * message for display, the other makes a title from a program's path.
 */
#include <gtest/gtest.h>

#include "common/ExceptionDisplay.h"

namespace {

TEST(ExceptionDisplayText, AddsAFullStopOnlyAfterACharacterAboveTheFullStop) {
  const struct {
    std::wstring message;
    std::wstring shown;
  } cases[] = {
      {L"Range check error", L"Range check error."},
      {L"", L""},
      {L"Done.", L"Done."},
      {L"Really!", L"Really!"},  // '!' is below '.'
      {L"ends in space ", L"ends in space "},
      {L"slash/", L"slash/."},  // '/' is just above '.'
      {L"digit 7", L"digit 7."},
      {L"中文", L"中文."},
  };
  // The last character alone decides, by its code: '7' and '文' lie above '.', while a space lies
  // below it and empty text stays empty.
  for (const auto& c : cases) {
    EXPECT_EQ(ExceptionDisplayText(c.message), c.shown) << "message: " << c.message.size();
  }
}

TEST(ApplicationTitleFromPath, DropsFolderAndExtensionAndLowersAllButTheFirstCharacter) {
  const struct {
    std::wstring path;
    std::wstring title;
  } cases[] = {
      {L"C:\\Games\\tracksplit.exe", L"tracksplit"},
      {L"C:\\Games\\TrackPatch.EXE", L"Trackpatch"},
      {L"Z:/work/build/tracksplit.exe", L"tracksplit"},
      {L"C:\\my.tools\\Two.Dots.exe", L"Two.dots"},
      {L"noextension", L"noextension"},
      {L"C:x.exe", L"x"},
  };
  // A dot in a folder name does not count and only the last dot of the file name cuts, so
  // "Two.Dots.exe" gives "Two.dots". A drive colon ends the folder part as a slash does.
  for (const auto& c : cases) {
    EXPECT_EQ(ApplicationTitleFromPath(c.path), c.title);
  }
}

}  // namespace
