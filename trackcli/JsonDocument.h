#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "Console.h"
#include "common/SystemCallFailure.h"

// Keys stay in the order they were written, so the document reads like the
// text report it replaces.
using Json = nlohmann::ordered_json;

// Texts go out as UTF-8 strings: a record's std::wstring fields convert by
// themselves, so to_json of a record is its fields named.
namespace nlohmann {
template <>
struct adl_serializer<std::wstring> {
  static void to_json(ordered_json& json, const std::wstring& text);
  static void to_json(json& json, const std::wstring& text);
};
}  // namespace nlohmann

// {"operation", "file", "code", "description"}; the code is null for the
// program's own finding, which no system call gave.
void to_json(Json& json, const SystemCallFailure& failure);

// The name and version of the schema every document follows
// (docs/trackcli.schema.json). Adding a key keeps it; changing or removing
// one makes it the next.
inline constexpr const char* kJsonSchema = "trackcli/1";

// The document as written: its command, then "schema", then the rest.
Json WithSchema(const Json& document);

// The document, WithSchema, on standard output, indented, with a final line
// end.
void WriteJson(Console& console, const Json& document);
