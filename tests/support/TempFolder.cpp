/*
 * Gives a test a folder of its own and carries bytes between files, strings and Bytes without
 * changing them on the way.
 */
#include "TempFolder.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <type_traits>

#include "common/Utf8.h"

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  static std::atomic<unsigned> counter{0};
  std::random_device seed;
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // The random number and the clock keep processes apart. Within one process the counter alone is
  // enough, even for two folders made at the same tick.
  path_ = fs::temp_directory_path() / ("trackkit-" + std::to_string(seed()) + "-" +
                                       std::to_string(stamp) + "-" + std::to_string(++counter));
  fs::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // With an error_code a file that cannot be removed is left behind; the throwing overload would
  // end the program from a destructor.
  fs::remove_all(path_, ignored);
}

std::wstring TempFolder::Text(const fs::path& relative) const {
  return WindowText(relative.empty() ? path_ : path_ / relative);
}

// Where paths are not wide already they are UTF-8, whatever the locale says.
std::wstring WindowText(const fs::path& path) {
  if constexpr (std::is_same_v<fs::path::value_type, wchar_t>) {
    return path.wstring();
  } else {
    // u8string() holds char8_t, so its bytes are copied one by one into a plain std::string for
    // FromUtf8.
    const std::u8string bytes = path.u8string();
    return FromUtf8(std::string(bytes.begin(), bytes.end()));
  }
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  // Binary mode keeps "\n" from becoming "\r\n" on Windows.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadBytes(const fs::path& path) { return AsciiBytes(ReadText(path)); }

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bytes AsciiBytes(const std::string& text) {
  Bytes bytes(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    bytes[i] = static_cast<std::byte>(text[i]);
  }
  return bytes;
}
