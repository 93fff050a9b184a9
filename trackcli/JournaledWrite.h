#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Journal.h"
#include "common/FileSystem.h"
#include "common/MappedContainer.h"
#include "common/SystemCallFailure.h"

// The crash-safe way of writing new bytes over ranges of a mapped container,
// shared by patch and restore: all disk blocks first, then the journal on the
// disk, then each range copied chunk by chunk against the journal's
// checksums, then the container flushed, and only then the journal removed.
// A kill at any step leaves the original or, with recover, the original
// again; once Flush succeeded, the new bytes.
class JournaledWrite {
 public:
  JournaledWrite(FileSystem& fileSystem, MappedContainer& container,
                 const std::wstring& containerPath);

  struct Start {
    // The allocation failed: nothing was written.
    std::optional<SystemCallFailure> allocation;
    // Else the journal's write; on failure nothing is left of it unless its
    // removal failed too.
    JournalWriteResult journal;

    bool Succeeded() const { return !allocation && journal.Succeeded(); }
  };
  // Allocates the container and writes the journal of the ranges, which
  // are to receive replacements[i]. The container is unchanged when it fails.
  Start Begin(const std::wstring& journalPath, const std::vector<JournalRange>& ranges,
              const std::vector<const std::byte*>& replacements);

  // Copies range i's replacement, checked chunk by chunk.
  JournaledCopy Copy(std::size_t i);

  // Makes every copy durable: the view, then the file.
  std::optional<SystemCallFailure> Flush();

  // The journal is no longer needed once the flush succeeded.
  std::optional<SystemCallFailure> RemoveJournal();

 private:
  FileSystem& fileSystem_;
  MappedContainer& container_;
  std::wstring containerPath_;
  std::wstring journalPath_;
  std::vector<JournalRange> ranges_;
  std::vector<const std::byte*> replacements_;
  std::vector<std::vector<std::uint64_t>> newChunks_;
};
