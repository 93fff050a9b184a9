/*
 * Checks a folder listing against a known set of files and subfolders, and that unlistable paths
 * give an empty result. Sorted turns the listing into name and kind pairs in a fixed order, so the
 * tests do not depend on the order the system returns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/FileSystem.h"
#include "common/FolderListing.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

using Entries = std::vector<std::pair<std::wstring, bool>>;

Entries Sorted(const std::vector<FolderEntry>& listed) {
  Entries entries;
  for (const FolderEntry& entry : listed) {
    entries.emplace_back(entry.name, entry.isFolder);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST(ListFolder, GivesEveryFileAndSubfolderWithItsKindButNotTheDotEntries) {
  TempFolder folder;
  WriteBytes(folder.Path() / "55.kvs", AsciiBytes("x"));
  WriteBytes(folder.Path() / u8"背景音乐.txt", AsciiBytes("x"));
  fs::create_directories(folder.Path() / "sub" / "deeper");
  // A folder with a file's extension: the kind must come from the system, not from the name.
  fs::create_directories(folder.Path() / "7.kvs");
  // Has to be written in sorted order itself. "deeper" is absent because only direct children are
  // listed.
  const Entries expected = {
      {L"55.kvs", false}, {L"7.kvs", true}, {L"sub", true}, {WindowText(u8"背景音乐.txt"), false}};
  EXPECT_EQ(Sorted(ListFolder(folder.Text())), expected);
  // A final separator names the same folder.
  EXPECT_EQ(Sorted(ListFolder(folder.Text() + FolderSeparator())), expected);
}

TEST(ListFolder, WhatCannotBeListedGivesNothing) {
  TempFolder folder;
  WriteBytes(folder.Path() / "file.bin", AsciiBytes("x"));
  fs::create_directories(folder.Path() / "empty");
  // A missing folder, a file and an empty folder all look alike to the caller; none of them
  // throws.
  for (const std::wstring& path :
       {folder.Text("missing"), folder.Text("file.bin"), folder.Text("empty")}) {
    EXPECT_TRUE(ListFolder(path).empty()) << path;
  }
}

}  // namespace
