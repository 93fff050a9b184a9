/*
 * Keeps a command's messages out of the files the command itself works on. Three functions list
 * those files with their roles, and the guard's constructor compares them with the files behind
 * standard output and standard error. A match sets a refusal text and a flag for that stream, and
 * Write then steers text by the flags. The comparison happens once, at construction, so the list
 * must be complete by then.
 */
#include "StandardStreamGuard.h"

#include "Backup.h"
#include "Journal.h"
#include "JournalPlaces.h"
#include "common/FileIdentity.h"
#include "common/FolderListing.h"
#include "common/FolderPath.h"
#include "tracksplit/ExportCommand.h"

namespace {

// A name split gives a track file, and patch reads as a slot file: digits
// without a leading zero, ".kvs".
bool IsTrackFileName(const std::wstring& name, bool caseSensitive) {
  // The first dot counts, so the extension of "12.kvs.bak" is ".kvs.bak" and the name is turned
  // down. "0.kvs" and "012.kvs" fail on the leading zero, ".kvs" on having no digits.
  const std::size_t dot = name.find(L'.');
  if (dot == 0 || dot == std::wstring::npos || name[0] == L'0') {
    return false;
  }
  for (std::size_t i = 0; i < dot; ++i) {
    if (name[i] < L'0' || name[i] > L'9') {
      return false;
    }
  }
  std::wstring extension = name.substr(dot);
  // Only A to Z are folded, and only where the folder ignores case: there "7.KVS" is a track file,
  // elsewhere it is not.
  if (!caseSensitive) {
    for (wchar_t& c : extension) {
      c = (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    }
  }
  return extension == L".kvs";
}

// Each N.kvs in folder, there now.
void AddNumberedFiles(const std::wstring& folder, const std::wstring& role,
                      std::vector<OwnFile>& files) {
  const std::wstring prefix = EnsureTrailingSeparator(folder);
  const bool caseSensitive = FolderTellsCaseApart(folder);
  for (const FolderEntry& entry : ListFolder(folder)) {
    if (!entry.isFolder && IsTrackFileName(entry.name, caseSensitive)) {
      files.push_back({prefix + entry.name, role});
    }
  }
}

// The first of the files the stream writes into.
std::optional<OwnFile> FileOfStream(FileSystem& fileSystem, const Console& console,
                                    ConsoleStream stream, const std::vector<OwnFile>& files) {
  // A stream that is no file ends the search here, before any folder is listed.
  const std::optional<FileIdentity> streamFile = console.StreamFile(stream);
  if (!streamFile) {
    return std::nullopt;
  }
  // Files are compared by identity, not by path, so another spelling or a link to the same file
  // still matches. A path that cannot be queried, such as a journal that does not exist, counts as
  // no match.
  const auto isStream = [&](const OwnFile& file) {
    FileIdentity identity;
    return !fileSystem.QueryPathIdentity(file.path, identity).Failed() &&
           identity.SameFile(*streamFile);
  };
  for (const OwnFile& file : files) {
    if (!file.numberedFilesIn) {
      if (isStream(file)) {
        return file;
      }
      continue;
    }
    // One at a time: a folder may hold a hundred thousand.
    const std::wstring prefix = EnsureTrailingSeparator(file.path);
    const bool caseSensitive = FolderTellsCaseApart(file.path);
    for (const FolderEntry& entry : ListFolder(file.path)) {
      if (!entry.isFolder && IsTrackFileName(entry.name, caseSensitive)) {
        if (OwnFile each{prefix + entry.name, file.role}; isStream(each)) {
          return each;
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<OwnFile> ContainerFiles(FileSystem& fileSystem, const std::wstring& container) {
  const std::wstring backup = BackupPath(container);
  // The two journal places may be the same path; the repeat is harmless, because the search stops
  // at the first match.
  return {{container, L"the container"},
          {JournalPathFor(fileSystem, container), L"its journal"},
          {JournalPath(container), L"its journal"},
          {backup, L"its backup"},
          {PartialPath(backup), L"its backup's partial file"}};
}

std::vector<OwnFile> SplitOutputFiles(const std::wstring& folder) {
  // An empty text names no folder, and has no last character to look at.
  if (folder.empty()) {
    return {};
  }
  std::vector<OwnFile> files{
      {EnsureTrailingSeparator(folder) + kTrackListFileName, L"the track list split writes"}};
  AddNumberedFiles(folder, L"a track file split writes", files);
  return files;
}

std::vector<OwnFile> ReadFiles(const std::optional<std::wstring>& slotFolder,
                               const std::optional<std::wstring>& slotList) {
  std::vector<OwnFile> files;
  if (slotList) {
    files.push_back({*slotList, L"the track list given with --slots"});
  }
  // The third value marks the entry as a folder, whose numbered files are listed only when a
  // stream has to be compared with them.
  if (slotFolder && !slotFolder->empty()) {
    files.push_back({*slotFolder, L"a slot file patch reads", true});
  }
  return files;
}

StandardStreamGuard::StandardStreamGuard(FileSystem& fileSystem, Console& console,
                                         const std::vector<OwnFile>& files, bool json)
    : console_(console), json_(json) {
  const std::optional<OwnFile> out = FileOfStream(fileSystem, console, ConsoleStream::Out, files);
  const std::optional<OwnFile> error =
      FileOfStream(fileSystem, console, ConsoleStream::Error, files);
  outRefused_ = out.has_value();
  errorRefused_ = error.has_value();
  // When both streams are refused, the text names standard output and its file only.
  if (out || error) {
    const OwnFile& file = out ? *out : *error;
    refusal_ = std::wstring(out ? L"standard output" : L"standard error") + L" is " + file.path +
               L", " + file.role +
               L": what trackcli says would be written into it; nothing was done. Send the "
               L"output elsewhere and run the command again";
  }
}

SystemCallResult StandardStreamGuard::Write(ConsoleStream stream, const std::wstring& text) {
  // Success is returned for the dropped text, so the caller goes on to its exit status.
  if (outRefused_ && errorRefused_) {
    return SystemCallResult::Success();  // nowhere to say anything
  }
  if (IsRefused(stream)) {
    // Standard output carries the document here, so an error line sent there would break the JSON.
    // With standard output refused instead, the document itself goes to standard error.
    if (stream == ConsoleStream::Error && json_) {
      return SystemCallResult::Success();
    }
    stream = stream == ConsoleStream::Out ? ConsoleStream::Error : ConsoleStream::Out;
  }
  if (stream == ConsoleStream::Out) {
    console_.Out(text);
  } else {
    console_.Error(text);
  }
  return SystemCallResult::Success();
}
