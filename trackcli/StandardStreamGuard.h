#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Console.h"
#include "common/FileSystem.h"

// A file a command opens, writes or removes, and what it is to the user
// ("the container", "its journal").
struct OwnFile {
  std::wstring path;
  std::wstring role;
  // path is a folder, and this stands for each N.kvs in it: looked at only
  // when a stream is a file, so that a folder of many costs nothing else.
  bool numberedFilesIn = false;
};

// The container's own files, whatever the command: the container, its
// journal (beside its real file and, as 1.0.0 put it, beside the name given),
// its backup and the backup's partial file.
std::vector<OwnFile> ContainerFiles(FileSystem& fileSystem, const std::wstring& container);

// What split may write in FOLDER and is there already: bgmlist.txt and each
// N.kvs, which it truncates and writes again.
std::vector<OwnFile> SplitOutputFiles(const std::wstring& folder);

// The user's files a command reads and must not grow: the track list given
// with --slots and, in patch's folder, each N.kvs it would take as a slot
// file.
std::vector<OwnFile> ReadFiles(const std::optional<std::wstring>& slotFolder,
                               const std::optional<std::wstring>& slotList);

// A standard stream that is one of a command's own files would write the
// command's lines into it. Found before anything is written; the command
// then does nothing, says so on the other stream and exits 1.
class StandardStreamGuard final : public Console {
 public:
  // json: the command writes its document to standard output.
  StandardStreamGuard(FileSystem& fileSystem, Console& console, const std::vector<OwnFile>& files,
                      bool json);

  // The line saying which stream is which file; nothing when neither is.
  const std::optional<std::wstring>& Refusal() const { return refusal_; }

  std::optional<FileIdentity> StreamFile(ConsoleStream stream) const override {
    return console_.StreamFile(stream);
  }

 protected:
  // Once a stream is refused, everything goes to the other one, except a
  // failure line that would spoil the document there: the document says it.
  SystemCallResult Write(ConsoleStream stream, const std::wstring& text) override;

 private:
  bool IsRefused(ConsoleStream stream) const {
    return stream == ConsoleStream::Out ? outRefused_ : errorRefused_;
  }

  Console& console_;
  bool json_;
  bool outRefused_ = false;
  bool errorRefused_ = false;
  std::optional<std::wstring> refusal_;
};
