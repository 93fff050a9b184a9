/*
 * Compares the identities of the two files, not path strings; a failed query answers false.
 */
#include "SameFile.h"

bool SameFileAs(FileSystem& fileSystem, const OpenedFile& file, const std::wstring& path) {
  FileIdentity opened;
  FileIdentity named;
  return !fileSystem.QueryIdentity(file.Handle(), opened).Failed() &&
         !fileSystem.QueryPathIdentity(path, named).Failed() && opened.SameFile(named);
}
