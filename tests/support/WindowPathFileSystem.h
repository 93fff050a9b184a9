#pragma once

#include "common/FileSystem.h"

// The platform's file layer, reading a path the way Windows does: "\" parts
// folder and name as "/" does. The window adapters append file names to a
// folder text with "\", as the windows do; run natively on this layer they
// still read and write the files in that folder. Where "\" is the separator
// already, paths go through unchanged.
FileSystem& WindowPathFileSystem();
