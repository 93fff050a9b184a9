/*
 * Cuts captured output into lines with one template for narrow and wide text, and tests how a text
 * begins or ends.
 */
#include "OutputText.h"

#include <sstream>

#include "common/Utf8.h"

namespace {

template <typename Char>
std::vector<std::basic_string<Char>> Split(const std::basic_string<Char>& text) {
  std::vector<std::basic_string<Char>> lines;
  std::basic_istringstream<Char> in(text);
  // Only '\n' is removed. "a\n\nb" gives "a", "" and "b"; "a\n" gives one line, and an empty text
  // none.
  for (std::basic_string<Char> line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

std::vector<std::wstring> SplitLines(const std::wstring& text) { return Split(text); }
std::vector<std::string> SplitLines(const std::string& text) { return Split(text); }
// The whole text is converted first, then split.
std::vector<std::wstring> SplitUtf8Lines(const std::string& utf8) { return Split(FromUtf8(utf8)); }

bool StartsWith(std::wstring_view text, std::wstring_view start) { return text.starts_with(start); }
bool StartsWith(std::string_view text, std::string_view start) { return text.starts_with(start); }
bool EndsWith(std::wstring_view text, std::wstring_view end) { return text.ends_with(end); }
bool EndsWith(std::string_view text, std::string_view end) { return text.ends_with(end); }
