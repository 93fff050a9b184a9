#pragma once

#include <string>

// A case-blind file system reached through FUSE (exFAT, FAT) is a separate
// inode to the kernel for each spelling of a name: its own lock, its own
// page cache, its own device and inode number. Only one spelling per file
// keeps them one, and the file system's own entries give it.

// The path, made absolute and free of symbolic links, with each name spelt
// as its folder's entry spells it. A name is looked up in the other case
// first: only where that finds it too is the folder case-blind and read for
// the entry's own spelling. With followLast false the last name is taken as
// a name in its folder, not followed where it is a link. Anything that
// cannot be resolved or told (a missing file, an unreadable folder, an entry
// no simple case folding matches) keeps the path as given, as the calls on
// it would take it without this.
std::string StoredSpelling(const std::string& path, bool followLast);
