#pragma once

// The process's exit status: 0 when everything asked for was done, 1 when
// anything failed (lost output included), 2 when the command line is wrong.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
