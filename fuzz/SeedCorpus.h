// SPDX-License-Identifier: Apache-2.0
// What every seed maker does with its corpus folder: find it, write its own files and copy in the
// public suites' files where they are present.
#ifndef TALLY_FUZZ_SEED_CORPUS_H
#define TALLY_FUZZ_SEED_CORPUS_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tallyfuzz {

// The corpus folder a seed maker is run with (its first argument), made if it is missing; nothing
// when it was run without one, after its usage went to standard error.
inline std::optional<std::filesystem::path> corpusFolder(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR [SHARED_DIR]\n", argv[0]);
    return std::nullopt;
  }
  std::filesystem::create_directories(argv[1]);
  return std::filesystem::path(argv[1]);
}

// Writes one seed. A corpus missing a seed would fuzz less than it claims, so a seed that cannot be
// written ends the seed maker with a message.
inline void writeSeedFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write seed %s\n", file.string().c_str());
    std::exit(1);
  }
}

// Copies every file under folder whose name ends in extension into corpus, named after its own
// folder and name so that files of the same name in different folders stay apart. Returns how
// many were copied; a missing folder copies none.
inline int copySeedFiles(const std::filesystem::path& folder, std::string_view extension,
                         const std::filesystem::path& corpus) {
  namespace fs = std::filesystem;
  int copied = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file() || it->path().extension() != extension) continue;
    const std::string name = it->path().parent_path().filename().string() + "-" + it->path().filename().string();
    std::error_code copyError;
    fs::copy_file(it->path(), corpus / name, fs::copy_options::overwrite_existing, copyError);
    if (!copyError) ++copied;
  }
  return copied;
}

}  // namespace tallyfuzz

#endif  // TALLY_FUZZ_SEED_CORPUS_H
