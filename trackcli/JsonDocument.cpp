/*
 * Builds and prints JSON documents: wide texts become UTF-8 as they enter, WithSchema copies the
 * document with the schema name put in, and WriteJson turns the dump back into wide text for the
 * console.
 */
#include "JsonDocument.h"

#include "common/SystemErrorText.h"
#include "common/Utf8.h"

void nlohmann::adl_serializer<std::wstring>::to_json(ordered_json& json, const std::wstring& text) {
  json = ToUtf8(text);
}

void nlohmann::adl_serializer<std::wstring>::to_json(json& json, const std::wstring& text) {
  json = ToUtf8(text);
}

void to_json(Json& json, const SystemCallFailure& failure) {
  const bool own = OwnFinding(failure.code) != nullptr;
  json = {{"operation", failure.operation},
          {"file", failure.path},
          {"code", own ? Json(nullptr) : Json(failure.code)},
          {"description", DescribeSystemError(failure.code)}};
}

// A document with command and slots comes out as command, schema, slots; one without a command
// starts with schema, so the key is present either way.
Json WithSchema(const Json& document) {
  Json written = Json::object();
  if (!document.contains("command")) {
    written["schema"] = kJsonSchema;
  }
  for (const auto& [key, value] : document.items()) {
    written[key] = value;
    if (key == "command") {
      written["schema"] = kJsonSchema;
    }
  }
  return written;
}

void WriteJson(Console& console, const Json& document) {
  // A name that is no valid text still comes out, as U+FFFD, rather than
  // throwing.
  const std::string text =
      WithSchema(document).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  console.Out(FromUtf8(text) + L"\n");
}
