// SPDX-License-Identifier: Apache-2.0
// A fresh folder of its own under the temporary folder, removed with everything in it at the end,
// and a writer of whole files: what tests and benchmarks that need picture files on disk share.
#ifndef TALLY_TESTS_SCRATCH_FOLDER_H
#define TALLY_TESTS_SCRATCH_FOLDER_H

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace tallytest {

// Writes bytes as the whole of file. Throws std::runtime_error when that fails.
inline void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

class ScratchFolder {
 public:
  // Throws std::runtime_error when no folder can be made.
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tally-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    folder_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const noexcept { return folder_; }
  // The name of a file in the folder.
  std::string file(const std::string& name) const { return (folder_ / name).string(); }
  // Writes a file into the folder and returns its name.
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    writeBytes(folder_ / name, bytes);
    return file(name);
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace tallytest

#endif  // TALLY_TESTS_SCRATCH_FOLDER_H
