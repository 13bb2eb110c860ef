// SPDX-License-Identifier: Apache-2.0
// The reader's command line.
#ifndef TALLYREAD_READER_ARGUMENTS_H
#define TALLYREAD_READER_ARGUMENTS_H

#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tallyreader {

// Most files read at a time that -j accepts: far more threads than any machine has cores only
// costs memory, one decoded picture each.
inline constexpr unsigned kMaxJobs = 256;

// The file name that stands for standard input.
inline constexpr const char* kStandardInput = "-";

enum class Action { Read, Help, Version };
enum class OutputStyle { Lines, Quiet, Json };
// Every symbol anywhere in the picture, or the one across its middle row as the window reads it.
enum class Reading { Finding, MiddleRow };

struct Command {
  Action action = Action::Read;
  std::vector<std::string> files;
  std::optional<std::size_t> forcedType;  // a reader file type; nothing: found from each file's content
  OutputStyle output = OutputStyle::Lines;
  unsigned jobs = 0;  // 0: one per processor the program may run on
  Reading reading = Reading::Finding;
  bool checkDigit = false;
  bool fullAscii = false;
};

// A command line that cannot be followed; what() says why.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the arguments after the program name, the GNU way (getopt_long: options anywhere,
// short ones bundled, long ones abbreviated, "--" ends them). --help and --version end the
// parse. Throws UsageError.
Command parseArguments(std::span<const std::string> arguments);

// The processors this process may run on (at least 1).
unsigned availableProcessors() noexcept;

}  // namespace tallyreader

#endif  // TALLYREAD_READER_ARGUMENTS_H
