/*
 * Gives each test a fresh, uniquely named temporary folder that the destructor deletes with its
 * contents, plus raw whole-file reads and writes.
 */
#include "TempFolder.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>

namespace spawnlink::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& name) {
  // The process-wide counter keeps two folders made within the same clock tick distinct.
  static std::atomic<int> made{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  path_ =
      fs::temp_directory_path() / (name + "-" + std::to_string(now) + "-" + std::to_string(made++));
  // Clears any leftover folder of the same name so each test starts empty.
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempFolder::~TempFolder() {
  // Uses the non-throwing overload, so a failed removal cannot throw from the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string TempFolder::File(const std::string& name) const {
  return (path_ / name).string();
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // Binary mode keeps the bytes untranslated, and an unopened stream yields an empty string.
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace spawnlink::testing
