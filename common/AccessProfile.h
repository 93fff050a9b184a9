#pragma once

// The only ways a whole file is opened and mapped.
//   ReadForExport:  read only, no sharing, copy-on-write mapping and view.
//   PatchInPlace:   read and write, no sharing, read-write mapping, writable
//                   view whose changes reach the file.
//   ReadStreamFile: read only, no sharing, copy-on-write mapping and view.
//   CheckBeforePatch: the container in a dry run of the command-line patch;
//                   opened as the patch opens it (read and write, no sharing),
//                   so it fails where the patch would, but mapped and viewed
//                   copy-on-write, so nothing reaches the file.
enum class AccessProfile { ReadForExport, PatchInPlace, ReadStreamFile, CheckBeforePatch };
