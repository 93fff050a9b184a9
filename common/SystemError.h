#pragma once

#include <string>

#include "MessageOwner.h"
#include "SystemCallResult.h"

// The fixed texts for a failed system call.
inline constexpr wchar_t kFileOpenError[] = L"FileOpen Error!";
inline constexpr wchar_t kCreateFileMappingError[] = L"CreateFileMapping Error!";
inline constexpr wchar_t kMapViewOfFileError[] = L"MapViewOfFile Error!";
inline constexpr wchar_t kFileCreateError[] = L"FileCreate Error!";
inline constexpr wchar_t kFileWriteError[] = L"FileWrite Error!";
inline constexpr wchar_t kFlushViewOfFileError[] = L"FlushViewOfFile Error!";

// Reports a failed system call: the text as given, titled with the error code
// in unsigned decimal, no icon.
void ShowSystemError(MessageOwner& owner, const std::wstring& text, SystemErrorCode code);

// The title ShowSystemError gives a code, "%lu" style.
std::wstring FormatErrorCode(SystemErrorCode code);
