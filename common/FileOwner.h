#pragma once

#include <string>

// Who owns an open file, against another file and this process: enough to
// tell whether a file that others could have written is to be trusted.
struct FileOwner {
  // As the user reads it: a user name and ID, or an account and SID.
  std::wstring name;
  bool ownsReference = false;  // also the owner of the other file asked about
  bool isThisUser = false;     // the user this process acts as
  // Root; on Windows SYSTEM or the Administrators group (an elevated
  // process's files): who may change any file anyway.
  bool isAdministrator = false;
  // Users other than its owner may write it who may not write the other file:
  // everyone, or a group that is not the owner's own private group (POSIX
  // mode bits). Windows answers only for the owner.
  bool othersMayWrite = false;
};
