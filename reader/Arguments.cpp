// SPDX-License-Identifier: Apache-2.0
#include "Arguments.h"

#include <getopt.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <thread>

#include "ReaderFileTypes.h"

namespace tallyreader {
namespace {

// getopt_long's codes for the options without a short name.
enum LongOnly : int { kJson = 256, kType, kVersion, kMiddleRow, kFullAscii, kCheckDigit };

// The leading ':' makes getopt tell a missing value (':') from an unknown option ('?').
constexpr const char* kShortOptions = ":qj:h";

constexpr std::array kLongOptions{
    option{"quiet", no_argument, nullptr, 'q'},
    option{"json", no_argument, nullptr, kJson},
    option{"type", required_argument, nullptr, kType},
    option{"jobs", required_argument, nullptr, 'j'},
    option{"middle-row", no_argument, nullptr, kMiddleRow},
    option{"full-ascii", no_argument, nullptr, kFullAscii},
    option{"check-digit", no_argument, nullptr, kCheckDigit},
    option{"help", no_argument, nullptr, 'h'},
    option{"version", no_argument, nullptr, kVersion},
    option{nullptr, 0, nullptr, 0},
};

void setType(Command& command, std::string_view value) {
  const std::optional<std::size_t> type = tallyimaging::readerTypeOfName(value);
  if (!type) {
    throw UsageError("unknown type '" + std::string(value) + "' (use " + tallyimaging::readerTypeNames() + ")");
  }
  command.forcedType = *type;
}

void setJobs(Command& command, std::string_view value) {
  unsigned jobs = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), jobs);
  if (error != std::errc() || end != value.data() + value.size() || jobs < 1 || jobs > kMaxJobs) {
    throw UsageError("-j needs a whole number from 1 to " + std::to_string(kMaxJobs) + ", not '" + std::string(value) + "'");
  }
  command.jobs = jobs;
}

void setOutput(Command& command, OutputStyle style) {
  if (command.output != OutputStyle::Lines && command.output != style) {
    throw UsageError("-q and --json cannot be used together");
  }
  command.output = style;
}

// The long options whose names begin with what was typed ("--jo" for --jobs and --json).
std::vector<std::string_view> longOptionsStartingWith(std::string_view typed) {
  std::vector<std::string_view> names;
  for (const option& known : kLongOptions) {
    if (known.name != nullptr && std::string_view(known.name).starts_with(typed)) names.emplace_back(known.name);
  }
  return names;
}

bool isOptionCode(int code) noexcept {
  return std::any_of(kLongOptions.begin(), kLongOptions.end(), [code](const option& known) { return known.val == code; });
}

// getopt_long said '?' (optopt: the unknown short option, 0 for a long option it does not know,
// or the code of a long option that was given a value it does not take). argument is the one it
// stopped at, which is right for long options only: a bundle may still go on.
[[noreturn]] void refuseOption(std::string_view argument, int code) {
  if (code != 0 && !isOptionCode(code)) {
    throw UsageError("unknown option '-" + std::string(1, static_cast<char>(code)) + "'");
  }
  const std::string_view typed = argument.substr(2, argument.find('=') - 2);
  const std::vector<std::string_view> matches = longOptionsStartingWith(typed);
  if (code != 0 && !matches.empty()) throw UsageError("option '--" + std::string(matches.front()) + "' takes no value");
  if (matches.size() > 1) {
    std::string names;
    for (const std::string_view name : matches) names += (names.empty() ? "--" : ", --") + std::string(name);
    throw UsageError("option '--" + std::string(typed) + "' is ambiguous (" + names + ")");
  }
  throw UsageError("unknown option '" + std::string(argument) + "'");
}

// getopt_long said ':': the option at the end of the command line lacks its value. It ends its
// argument, so argument is the one.
[[noreturn]] void refuseMissingValue(std::string_view argument, int code) {
  if (!argument.starts_with("--")) {
    throw UsageError("option '-" + std::string(1, static_cast<char>(code)) + "' needs a value");
  }
  const std::vector<std::string_view> matches = longOptionsStartingWith(argument.substr(2));
  const std::string name = matches.empty() ? std::string(argument.substr(2)) : std::string(matches.front());
  throw UsageError("option '--" + name + "' needs a value");
}

void checkCombinations(const Command& command) {
  if (command.files.empty()) throw UsageError("no files given");
  if (std::count(command.files.begin(), command.files.end(), kStandardInput) > 1) {
    throw UsageError("standard input ('-') can be read only once");
  }
  if (command.reading == Reading::MiddleRow && (command.checkDigit || command.fullAscii)) {
    throw UsageError("--check-digit and --full-ascii apply to finding, not to --middle-row");
  }
}

}  // namespace

Command parseArguments(std::span<const std::string> arguments) {
  // getopt_long reorders argv as it goes, so it works on copies; the program's name comes first.
  std::vector<std::string> words{"tallyread"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  Command command;
  opterr = 0;  // the messages are ours
  optind = 0;  // a fresh scan (glibc), whatever an earlier parse left
  while (command.action == Action::Read) {
    const int got = getopt_long(argc, argv.data(), kShortOptions, kLongOptions.data(), nullptr);
    if (got == -1) break;
    const std::string_view value = optarg != nullptr ? optarg : "";
    switch (got) {
      case 'q': setOutput(command, OutputStyle::Quiet); break;
      case kJson: setOutput(command, OutputStyle::Json); break;
      case kType: setType(command, value); break;
      case 'j': setJobs(command, value); break;
      case kMiddleRow: command.reading = Reading::MiddleRow; break;
      case kFullAscii: command.fullAscii = true; break;
      case kCheckDigit: command.checkDigit = true; break;
      case 'h': command.action = Action::Help; break;
      case kVersion: command.action = Action::Version; break;
      case ':': refuseMissingValue(argv[static_cast<std::size_t>(optind) - 1], optopt);
      default: refuseOption(argv[static_cast<std::size_t>(optind) - 1], optopt);
    }
  }
  if (command.action != Action::Read) return command;
  for (int at = optind; at < argc; ++at) command.files.emplace_back(argv[static_cast<std::size_t>(at)]);
  checkCombinations(command);
  return command;
}

unsigned availableProcessors() noexcept {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&allowed));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace tallyreader
