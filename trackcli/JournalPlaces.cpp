#include "JournalPlaces.h"

#include "Journal.h"
#include "TextFormat.h"
#include "common/SystemError.h"

namespace {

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
  if (NamesItsOwnEntry(fileSystem, path, identity.path)) {
    places.journalPath = JournalPath(path);
    places.givenJournalPath.clear();
  } else {
    places.journalPath = JournalPath(identity.path);
    places.givenJournalPath = JournalPath(path);
  }
  return std::nullopt;
}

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

std::wstring SeveralNamesRefusal(const std::wstring& path, std::uint64_t names) {
  return path + L" has " + GroupedNumber(names) +
         L" names (hard links to one file): a journal beside one of them cannot be found "
         L"through the others, so it is not changed. Give it a copy of its own (copy it to a "
         L"new file, then move the copy over " +
         path + L") and run the command again";
}
