#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ImportEvents.h"
#include "SlotTable.h"
#include "common/FileSystem.h"
#include "common/MappedContainer.h"

// The import: opens the container for patching, refuses it unless it has
// the size of the slot table, maps it, then asks for the stream folder's
// prefix (only then, so that a bad container is the one thing reported),
// imports every slot and flushes the view so that a failed write-back is
// seen. A RangeError from readFolderPrefix leaves the container released and
// unchanged.
void RunImport(FileSystem& fileSystem, const ImportListener& tell,
               const std::wstring& containerPath,
               const std::function<std::wstring()>& readFolderPrefix,
               const SlotTable& table = BuiltInSlotTable());

// Opens and maps slot N's stream file into stream (profile ReadStreamFile)
// and says whether it fits. A file that cannot be opened or does not fit is
// not mapped.
SlotResult OpenSlotStream(MappedContainer& stream, const std::wstring& prefix,
                          const SlotTable& table, std::uint32_t slot);
