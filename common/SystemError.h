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
// Only the command-line tool makes these calls.
inline constexpr wchar_t kFlushFileBuffersError[] = L"FlushFileBuffers Error!";
inline constexpr wchar_t kDeleteFileError[] = L"DeleteFile Error!";
inline constexpr wchar_t kMoveFileError[] = L"MoveFile Error!";
inline constexpr wchar_t kFileAllocateError[] = L"FileAllocate Error!";
inline constexpr wchar_t kFileReadError[] = L"FileRead Error!";

// Reports a failed system call: the text as given, titled with the error code
// in unsigned decimal, no icon.
void ShowSystemError(MessageOwner& owner, const std::wstring& text, SystemErrorCode code);

// The title ShowSystemError gives a code, "%lu" style.
std::wstring FormatErrorCode(SystemErrorCode code);
