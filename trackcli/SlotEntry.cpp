/*
 * Gives each slot outcome a fixed word, except that the written states use the caller's: with
 * "restored", WouldBeWritten becomes "would-be-restored".
 */
#include "SlotEntry.h"

std::string OutcomeName(SlotState outcome, const std::string& written) {
  switch (outcome) {
    case SlotState::NotReached:
      return "not-reached";
    case SlotState::Unchanged:
      return "unchanged";
    case SlotState::WouldBeWritten:
      return "would-be-" + written;
    case SlotState::Written:
      return written;
    case SlotState::WriteFailed:
      return "write-failed";
    case SlotState::Changed:
      return "changed";
    case SlotState::NoFile:
      return "no-file";
    case SlotState::Unreadable:
      return "unreadable";
    case SlotState::TooLarge:
      return "too-large";
    case SlotState::Empty:
      return "empty";
  }
  // Reached only by a value that is none of the enumerators.
  return "";
}
