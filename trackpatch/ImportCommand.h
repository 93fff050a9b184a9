#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "ImportReport.h"
#include "SlotTable.h"
#include "common/FileSystem.h"
#include "common/MappedContainer.h"

// The import: opens the container for patching, refuses it unless it has
// the size of the slot table, maps it, then asks for the stream folder's
// prefix (only then, so that a bad container is the one thing reported),
// imports every slot and flushes the view so that a failed write-back is
// seen. A RangeError from readFolderPrefix leaves the container released and
// unchanged.
ImportOutcome RunImport(FileSystem& fileSystem, ImportReport& report,
                        const std::wstring& containerPath,
                        const std::function<std::wstring()>& readFolderPrefix,
                        const SlotTable& table = BuiltInSlotTable());

// For N = 1 .. the slot count, one after the other: copies prefix + "N.kvs"
// over the start of slot N of the container's writable view when the file
// can be mapped and fits.
void ImportStreams(FileSystem& fileSystem, ImportReport& report, std::byte* view,
                   const std::wstring& prefix, const SlotTable& table, ImportOutcome& outcome);

// The container's steps up to its writable (or, for the dry run's profile,
// copy-on-write) view; a size other than the table's is refused.
MapAttempt OpenContainerForPatch(MappedContainer& container, const std::wstring& path,
                                 const SlotTable& table);

// Opens and maps slot N's stream file into stream (profile ReadStreamFile)
// and says whether it fits. A file that cannot be opened or does not fit is
// not mapped.
SlotResult OpenSlotStream(MappedContainer& stream, const std::wstring& prefix,
                          const SlotTable& table, std::uint32_t slot);
