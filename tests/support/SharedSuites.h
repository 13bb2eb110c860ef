// SPDX-License-Identifier: Apache-2.0
// The public conformance suites, kept outside the project in the folder that CMake hands the tests
// as TALLY_SHARED_DIR (../shared beside the checkout). Tests skip what is absent.
#ifndef TALLY_TESTS_SHARED_SUITES_H
#define TALLY_TESTS_SHARED_SUITES_H

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace tallytest {

// The suite's folder (bmpsuite, jpeg) when it is there.
inline std::optional<std::filesystem::path> sharedSuite(const char* name) {
  const char* shared = std::getenv("TALLY_SHARED_DIR");
  if (shared == nullptr) return std::nullopt;
  std::filesystem::path folder = std::filesystem::path(shared) / name;
  if (!std::filesystem::is_directory(folder)) return std::nullopt;
  return folder;
}

}  // namespace tallytest

#endif  // TALLY_TESTS_SHARED_SUITES_H
