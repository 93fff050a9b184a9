#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "Console.h"
#include "common/SystemCallFailure.h"

// Keys stay in the order they were written, so the document reads like the
// text report it replaces.
using Json = nlohmann::ordered_json;

// A text as a JSON string (UTF-8).
Json JsonText(const std::wstring& text);

// {"operation", "file", "code", "description"}.
Json FailureJson(const SystemCallFailure& failure);

// The document on standard output, indented, with a final line end.
void WriteJson(Console& console, const Json& document);
