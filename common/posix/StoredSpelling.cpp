#include "common/posix/StoredSpelling.h"

#include <dirent.h>
#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <memory>
#include <vector>

#include "common/Utf8.h"

namespace {

// Case is the characters' own, whatever locale the process runs in; where
// C.UTF-8 is missing, only ASCII letters have a case.
locale_t CaseLocale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

wchar_t Upper(wchar_t c) {
  if (CaseLocale() != static_cast<locale_t>(0)) {
    return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), CaseLocale()));
  }
  return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

wchar_t Lower(wchar_t c) {
  if (CaseLocale() != static_cast<locale_t>(0)) {
    return static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), CaseLocale()));
  }
  return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Each letter in the other case.
std::wstring OtherCase(std::wstring name) {
  for (wchar_t& c : name) {
    const wchar_t upper = Upper(c);
    c = upper != c ? upper : Lower(c);
  }
  return name;
}

// The form a case-blind file system compares: exFAT's is upper case.
std::wstring Folded(std::wstring name) {
  for (wchar_t& c : name) {
    c = Upper(c);
  }
  return name;
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

bool Exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), closedir);
  if (!listing) {
    return names;
  }
  while (const dirent* entry = readdir(listing.get())) {
    names.emplace_back(entry->d_name);
  }
  return names;
}

// How the folder's entry spells name. Only a name found in the other case
// as well needs the folder read: elsewhere the name is its own entry.
std::string EntrySpelling(const std::string& folder, const std::string& name) {
  const std::wstring text = DecodeUtf8Escaping(name);
  std::string other;
  if (!EncodeUtf8Escaped(OtherCase(text), other) || other == name || !Exists(Join(folder, other)) ||
      !Exists(Join(folder, name))) {
    return name;
  }
  const std::vector<std::string> entries = Entries(folder);
  if (std::find(entries.begin(), entries.end(), name) != entries.end()) {
    return name;
  }
  // The file system folded the name onto an entry: the one entry that folds
  // alike. Two such, or none, and it cannot be told which.
  const std::wstring folded = Folded(text);
  const std::string* match = nullptr;
  for (const std::string& entry : entries) {
    if (Folded(DecodeUtf8Escaping(entry)) == folded) {
      if (match != nullptr) {
        return name;
      }
      match = &entry;
    }
  }
  return match != nullptr ? *match : name;
}

std::string RealPath(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr),
                                                         &std::free);
  return real ? std::string(real.get()) : std::string();
}

}  // namespace

std::string StoredSpelling(const std::string& path, bool followLast) {
  if (path.empty()) {
    return path;
  }
  std::string folder;
  std::string last;
  if (std::string real = followLast ? RealPath(path) : std::string(); !real.empty()) {
    const std::size_t separator = real.rfind('/');
    folder = separator == 0 ? "/" : real.substr(0, separator);
    last = real.substr(separator + 1);
  } else {
    const std::size_t separator = path.rfind('/');
    last = separator == std::string::npos ? path : path.substr(separator + 1);
    if (last.empty() || last == "." || last == "..") {
      return path;
    }
    folder = RealPath(separator == std::string::npos ? "."
                      : separator == 0               ? "/"
                                                     : path.substr(0, separator));
    if (folder.empty()) {
      return path;
    }
  }
  std::string stored = "/";
  for (std::size_t start = 1; start < folder.size();) {
    const std::size_t end = std::min(folder.find('/', start), folder.size());
    stored = Join(stored, EntrySpelling(stored, folder.substr(start, end - start)));
    start = end + 1;
  }
  if (!last.empty()) {
    stored = Join(stored, EntrySpelling(stored, last));
  }
  // The relative name may still fit where the whole path would not.
  return stored.size() < PATH_MAX ? stored : path;
}
