#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/FileIdentity.h"
#include "common/FileSystem.h"
#include "common/SystemCallFailure.h"

// Where the journal of an opened container can be. This version writes it
// beside the file's own name (links resolved, on Windows the handle's final
// path), so every name and spelling that reaches the file finds the one
// journal; 1.0.0 wrote it beside the name as given, so that place is looked
// at too.
struct JournalPlaces {
  // Where a journal is written: beside the name given when that is the
  // file's own entry (the lines keep the user's spelling), else beside the
  // file's own name.
  std::wstring journalPath;
  // The file's own full name, whichever name was given.
  std::wstring filePath;
  // Beside the name as given, when that is another place; else empty.
  std::wstring givenJournalPath;
  // The file's hard links: a journal beside another of them is not found.
  std::uint64_t names = 1;
  // The file opened, as it was when the places were told.
  FileIdentity opened;
};

// Where the journal of the container the path names is looked for and
// written before it is opened: beside the file its links lead to.
std::wstring JournalPathFor(FileSystem& fileSystem, const std::wstring& path);

// The places for the container opened as file through path, or why they
// cannot be told.
std::optional<SystemCallFailure> LocateJournals(FileSystem& fileSystem, NativeHandle file,
                                                const std::wstring& path, JournalPlaces& places);

// The journals there are, the file's own place first; the place beside the
// name given counts only when it holds another file than the first.
struct FoundJournals {
  std::optional<std::wstring> first;
  std::optional<std::wstring> second;
};
FoundJournals FindJournals(FileSystem& fileSystem, const JournalPlaces& places);

// What a name leads to once the file opened through it was written: another
// program may have renamed another file over it, or the file away.
struct NameNow {
  enum class Holds { AnotherFile, Nothing, Unknown };
  std::wstring name;
  Holds holds = Holds::AnotherFile;
  SystemErrorCode code = 0;  // for Unknown: why it could not be asked
  // The file written, under the name it has now; none when it has none.
  std::optional<std::wstring> written;
};

// Nothing while the name given, and the file's own name when that is
// another, still lead to the file the places were told for, open as file.
std::optional<NameNow> NameLeadsElsewhere(FileSystem& fileSystem, NativeHandle file,
                                          const JournalPlaces& places, const std::wstring& given);

// "NAME now holds another file: …, so what COMMAND wrote went into the file it
// had opened, which …".
std::wstring NameLeadsElsewhereText(const NameNow& now, const std::wstring& command);

// The line that refuses to change a file of several names, and says what to
// do instead.
std::wstring SeveralNamesRefusal(const std::wstring& path, std::uint64_t names);
