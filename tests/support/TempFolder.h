#pragma once
// A fresh folder of a test's own, removed with what it holds at the end of its life, and whole
// files read and written in it.
#include <filesystem>
#include <string>

namespace spawnlink::testing {

class TempFolder {
 public:
  // A new folder named `name` and a unique tail in the system's folder for temporary files.
  explicit TempFolder(const std::string& name);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }
  // The path of `name` in the folder, as the component takes it.
  std::string File(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// The bytes of the file at `path`; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
// Makes the file at `path` hold `bytes` exactly.
void WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace spawnlink::testing
