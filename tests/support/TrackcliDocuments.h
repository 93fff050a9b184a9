#pragma once

#include <string>

// Every JSON document of trackcli's that a test reads comes through here: it
// is kept, as written, in the documents folder (TRACKKIT_JSON_DOCUMENTS, else
// the build's json-documents), and the test trackcli_json_documents checks
// each kept one against docs/trackcli.schema.json once the tests that wrote
// them are done. Gives the text back, to be parsed.
const std::string& KeptForSchemaCheck(const std::string& document);

// The document parsed, after it was kept: Json is nlohmann::json or
// nlohmann::ordered_json.
template <typename Json>
Json ParseTrackcliDocument(const std::string& document) {
  return Json::parse(KeptForSchemaCheck(document));
}
