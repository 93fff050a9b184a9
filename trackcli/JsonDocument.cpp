#include "JsonDocument.h"

#include "SystemErrorText.h"
#include "common/Utf8.h"

Json JsonText(const std::wstring& text) { return ToUtf8(text); }

Json FailureJson(const SystemCallFailure& failure) {
  return {{"operation", JsonText(failure.operation)},
          {"file", JsonText(failure.path)},
          {"code", failure.code},
          {"description", JsonText(DescribeSystemError(failure.code))}};
}

void WriteJson(Console& console, const Json& document) {
  // A name that is no valid text still comes out, as U+FFFD, rather than
  // throwing.
  const std::string text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  console.Out(FromUtf8(text) + L"\n");
}
