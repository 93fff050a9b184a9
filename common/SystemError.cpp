/*
 * Formats an error code in decimal and passes it as a message's title.
 */
#include "SystemError.h"

std::wstring FormatErrorCode(SystemErrorCode code) { return std::to_wstring(code); }

void ShowSystemError(MessageOwner& owner, const std::wstring& text, SystemErrorCode code) {
  owner.ShowMessage(text, FormatErrorCode(code), MessageIcon::None);
}
