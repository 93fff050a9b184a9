#pragma once

#include <string>

// Ctrl-C or SIGTERM while split writes its tracks: the first asks it to stop
// once the piece in hand is written, so that it removes the track it was
// writing rather than leave it cut under its name; a second ends the program
// at once, as if nothing had caught the first. A signal ignored when the
// watch began (a job started in the background) stays ignored.
class StopSignalWatch {
 public:
  StopSignalWatch();
  // The handlers that were there before come back; a stop asked for stays
  // asked for.
  ~StopSignalWatch();
  StopSignalWatch(const StopSignalWatch&) = delete;
  StopSignalWatch& operator=(const StopSignalWatch&) = delete;
};

// Whether a stop was asked for since the program began.
bool StopRequested();
// What asked for it, as a line names it ("SIGINT"); empty if nothing did.
std::wstring StopRequestName();
// Ends the program as the stop would have ended it uncaught (a shell then
// sees 130 for SIGINT, 143 for SIGTERM, and a script running it stops too);
// returns at once if no stop was asked for.
void EndIfStopRequested();
