#pragma once

// The only ways a whole file is opened and mapped.
//   ReadForExport:  read only, no sharing, copy-on-write mapping and view.
//   PatchInPlace:   read and write, no sharing, read-write mapping, writable
//                   view whose changes reach the file.
//   ReadStreamFile: read only, no sharing, copy-on-write mapping and view.
//   CheckBeforePatch: the container in a dry run of the command-line patch;
//                   read only, no sharing, copy-on-write mapping and view.
enum class AccessProfile { ReadForExport, PatchInPlace, ReadStreamFile, CheckBeforePatch };
