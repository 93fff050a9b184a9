/*
 * Works out where the journal of an opened container belongs, which journals are there, and
 * whether the container's names still lead to the file that was opened. LocateJournals comes
 * first: it asks the open handle for the file's identity and fills a JournalPlaces, which
 * FindJournals and NameLeadsElsewhere then read. Files and folders are compared by identity rather
 * than by spelling, so a path through a link can yield two places to look. The last two functions
 * only build the messages for the user.
 */
#include "JournalPlaces.h"

#include <vector>

#include "FailureText.h"
#include "Journal.h"
#include "TextFormat.h"
#include "common/SystemError.h"
#include "common/SystemErrorText.h"

namespace {

// Any failed query counts as absent, whatever the error, so callers cannot tell a missing file
// from one that cannot be asked about.
bool Exists(FileSystem& fileSystem, const std::wstring& path) {
  FileKind kind = FileKind::Other;
  return !fileSystem.QueryKind(path, kind).Failed();
}

// The name given is the file's own entry: the same name in the same folder.
// Only then do files beside it lie beside the file.
bool NamesItsOwnEntry(FileSystem& fileSystem, const std::wstring& given, const std::wstring& own) {
  if (NameInFolder(given) != NameInFolder(own) || NameInFolder(own).empty()) {
    return false;
  }
  // The folders are compared by identity, so a relative path or a linked folder still matches. If
  // either query fails the answer is no, and LocateJournals then keeps both places.
  FileIdentity givenFolder;
  FileIdentity ownFolder;
  return !fileSystem.QueryPathIdentity(FolderOfFile(given), givenFolder).Failed() &&
         !fileSystem.QueryPathIdentity(FolderOfFile(own), ownFolder).Failed() &&
         givenFolder.SameFile(ownFolder);
}

}  // namespace

std::wstring JournalPathFor(FileSystem& fileSystem, const std::wstring& path) {
  std::wstring real;
  return JournalPath(fileSystem.ResolveLinks(path, real).Failed() ? path : real);
}

std::optional<SystemCallFailure> LocateJournals(FileSystem& fileSystem, NativeHandle file,
                                                const std::wstring& path, JournalPlaces& places) {
  FileIdentity identity;
  if (const SystemCallResult asked = fileSystem.QueryIdentity(file, identity); asked.Failed()) {
    return SystemCallFailure{kFileOpenError, path, asked.ErrorCode()};
  }
  places.names = identity.names;
  places.filePath = identity.path;
  places.opened = identity;
  if (NamesItsOwnEntry(fileSystem, path, identity.path)) {
    places.journalPath = JournalPath(path);
    // An empty givenJournalPath means there is only one place to look; FindJournals relies on
    // that.
    places.givenJournalPath.clear();
  } else {
    // Given b/link that leads to a/disk.img, the journal belongs at a/disk.img.journal, and
    // b/link.journal is kept as a second place to look.
    places.journalPath = JournalPath(identity.path);
    places.givenJournalPath = JournalPath(path);
  }
  return std::nullopt;
}

// One journal is always reported in first, wherever it lies; second is set only when both places
// hold one and they are not known to be the same file.
FoundJournals FindJournals(FileSystem& fileSystem, const JournalPlaces& places) {
  FoundJournals found;
  const bool own = Exists(fileSystem, places.journalPath);
  if (own) {
    found.first = places.journalPath;
  }
  if (places.givenJournalPath.empty() || !Exists(fileSystem, places.givenJournalPath)) {
    return found;
  }
  if (own) {
    // Two spellings of one journal (a case-blind file system) are one.
    FileIdentity a;
    FileIdentity b;
    if (!fileSystem.QueryPathIdentity(places.journalPath, a).Failed() &&
        !fileSystem.QueryPathIdentity(places.givenJournalPath, b).Failed() && a.SameFile(b)) {
      return found;
    }
    found.second = places.givenJournalPath;
  } else {
    found.first = places.givenJournalPath;
  }
  return found;
}

std::optional<NameNow> NameLeadsElsewhere(FileSystem& fileSystem, NativeHandle file,
                                          const JournalPlaces& places, const std::wstring& given) {
  std::vector<std::wstring> names{given};
  if (!places.filePath.empty() && places.filePath != given) {
    names.push_back(places.filePath);
  }
  for (const std::wstring& name : names) {
    FileIdentity now;
    // AnotherFile is the starting value because it is what remains when the query succeeds but the
    // identity differs; a failed query replaces it below.
    NameNow changed{name, NameNow::Holds::AnotherFile, 0, std::nullopt};
    if (const SystemCallResult asked = fileSystem.QueryPathIdentity(name, now); asked.Failed()) {
      changed.holds =
          IsMissingFile(asked.ErrorCode()) ? NameNow::Holds::Nothing : NameNow::Holds::Unknown;
      changed.code = asked.ErrorCode();
    } else if (now.SameFile(places.opened)) {
      continue;
    }
    // Where the bytes went: the kernel's name of the file, which it has not
    // for a file without one.
    FileIdentity opened;
    // The handle is asked again because places.filePath dates from LocateJournals and may no
    // longer be the file's name after a rename.
    if (!fileSystem.QueryIdentity(file, opened).Failed()) {
      changed.written = opened.path;
    }
    return changed;
  }
  return std::nullopt;
}

std::wstring NameLeadsElsewhereText(const NameNow& now, const std::wstring& command) {
  std::wstring text = now.name;
  switch (now.holds) {
    case NameNow::Holds::AnotherFile:
      text += L" now holds another file";
      break;
    case NameNow::Holds::Nothing:
      text += L" names no file now";
      break;
    case NameNow::Holds::Unknown:
      text += L" cannot be asked which file it names now " + CodeAndDescription(now.code);
      break;
  }
  return text + L": another program renamed or removed it while " + command + L" ran, so what " +
         command + L" wrote went into the file it had opened, " +
         (now.written ? L"which is now " + *now.written
                      : std::wstring(L"which now has no name that can be told (if it has "
                                     L"none, its bytes are gone once trackcli ends)"));
}

std::wstring SeveralNamesRefusal(const std::wstring& path, std::uint64_t names) {
  return path + L" has " + GroupedNumber(names) +
         L" names (hard links to one file): a journal beside one of them cannot be found "
         L"through the others, so it is not changed. Give it a copy of its own (copy it to a "
         L"new file, then move the copy over " +
         path + L") and run the command again";
}
