#pragma once

#include <string>
#include <utility>

// The exception type of our small class library. The application's exception
// display shows any of these that leaves a click handler or start-up.
class LibraryException {
 public:
  explicit LibraryException(std::wstring message) : message_(std::move(message)) {}
  virtual ~LibraryException() = default;

  const std::wstring& Message() const { return message_; }

 private:
  std::wstring message_;
};

// Raised when an index falls outside a text or array, e.g. the last character
// of an empty folder text.
class RangeError : public LibraryException {
 public:
  RangeError() : LibraryException(L"Range check error") {}
};
