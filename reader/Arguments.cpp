// SPDX-License-Identifier: Apache-2.0
#include "Arguments.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <thread>

#include "ImageLoading.h"

namespace tallyreader {
namespace {

// "bmp or jpeg": the names --type takes.
std::string typeNames() {
  std::string names;
  for (std::size_t i = 0; i < tallyimaging::kFileTypes.size(); ++i) {
    if (i > 0) names += i + 1 == tallyimaging::kFileTypes.size() ? " or " : ", ";
    names += tallyimaging::kFileTypes[i].typeName;
  }
  return names;
}

void setType(Command& command, std::string_view value) {
  const std::optional<int> filter = tallyimaging::filterIndexOfTypeName(value);
  if (!filter) throw UsageError("unknown type '" + std::string(value) + "' (use " + typeNames() + ")");
  command.forcedFilter = *filter;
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

struct Option {
  std::string_view longName;
  char shortName;  // 0: none
  bool takesValue;
  void (*apply)(Command&, std::string_view value);
};

constexpr std::array kOptions{
    Option{"quiet", 'q', false, [](Command& c, std::string_view) { setOutput(c, OutputStyle::Quiet); }},
    Option{"json", 0, false, [](Command& c, std::string_view) { setOutput(c, OutputStyle::Json); }},
    Option{"type", 0, true, setType},
    Option{"jobs", 'j', true, setJobs},
    Option{"help", 'h', false, [](Command& c, std::string_view) { c.action = Action::Help; }},
    Option{"version", 0, false, [](Command& c, std::string_view) { c.action = Action::Version; }},
};

const Option& longOption(std::string_view name, const std::string& argument) {
  for (const Option& option : kOptions) {
    if (option.longName == name) return option;
  }
  throw UsageError("unknown option '" + argument + "'");
}

const Option& shortOption(char name, const std::string& argument) {
  for (const Option& option : kOptions) {
    if (option.shortName != 0 && option.shortName == name) return option;
  }
  throw UsageError("unknown option '" + argument + "'");
}

}  // namespace

Command parseArguments(std::span<const std::string> arguments) {
  Command command;
  bool optionsEnded = false;
  for (std::size_t at = 0; at < arguments.size() && command.action == Action::Read; ++at) {
    const std::string& argument = arguments[at];
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      command.files.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    // --name, --name=value, --name value, -x, -xvalue, -x value.
    const bool isLong = argument[1] == '-';
    const std::size_t equals = isLong ? argument.find('=') : std::string::npos;
    const std::string_view name = isLong ? std::string_view(argument).substr(2, equals - 2) : std::string_view();
    const Option& option = isLong ? longOption(name, argument) : shortOption(argument[1], argument);
    std::optional<std::string_view> value;
    if (isLong && equals != std::string::npos) value = std::string_view(argument).substr(equals + 1);
    if (!isLong && argument.size() > 2) {
      if (!option.takesValue) throw UsageError("unknown option '" + argument + "'");
      value = std::string_view(argument).substr(2);
    }
    if (option.takesValue && !value) {
      if (at + 1 == arguments.size()) throw UsageError("option '" + argument + "' needs a value");
      value = arguments[++at];
    }
    if (!option.takesValue && value) throw UsageError("option '--" + std::string(name) + "' takes no value");
    option.apply(command, value.value_or(std::string_view()));
  }
  if (command.action == Action::Read && command.files.empty()) throw UsageError("no files given");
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
