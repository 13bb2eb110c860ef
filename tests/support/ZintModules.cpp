// SPDX-License-Identifier: Apache-2.0
#include "ZintModules.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>

// Gets the bars of a symbol from the external zint program. zintBars has output run it and collect
// what it prints through a pipe, then unpacks the hexadecimal digits of the first line into
// modules and joins dark neighbours into spans. A run that fails gives nothing instead of an empty
// list. POSIX leaves it to the program to declare environ, which is passed on so that the child
// inherits the environment.
extern char** environ;

namespace tallytest {

namespace {

// Runs a program with the given arguments (no shell) and returns what it printed, or nothing
// when it could not run or failed.
std::optional<std::string> output(std::vector<std::string> arguments) {
  std::array<int, 2> pipe{};
  if (::pipe(pipe.data()) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child prints into the pipe's write end and has no use for the read end.
  posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe[0]);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  // The pointers refer into arguments, which outlives the spawn, and the list must end in a null.
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe[1]);
  std::string text;
  if (spawned == 0) {
    std::array<char, 4096> buffer;
    // Reads until the write end is closed everywhere, which is why the parent closed its own copy
    // first. Waiting for the child before reading could hang once its output filled the pipe.
    for (ssize_t got; (got = ::read(pipe[0], buffer.data(), buffer.size())) > 0;) text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(pipe[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  // Also reaps the child. Death by a signal counts as failure, just like a nonzero exit status.
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

}  // namespace

// The symbology's numeric value goes to zint's -b option as it is, so the enumerators must match
// zint's numbers.
std::optional<std::vector<BarSpan>> zintBars(Symbology symbology, const std::string& data, float module) {
  const std::optional<std::string> dump =
      output({"zint", "--dump", "-b", std::to_string(static_cast<int>(symbology)), "-d", data});
  if (!dump) return std::nullopt;
  // The first line holds the modules as hexadecimal digits, four to a digit, 1 for a bar.
  std::vector<bool> modules;
  // Without a line break find gives npos, and substr then takes the whole text. Anything that is
  // not a digit, such as a space, is skipped.
  for (const char digit : dump->substr(0, dump->find('\n'))) {
    if (!std::isxdigit(static_cast<unsigned char>(digit))) continue;
    const int value = std::isdigit(static_cast<unsigned char>(digit)) ? digit - '0' : std::toupper(digit) - 'A' + 10;
    // The highest bit is the leftmost module: A is 10, binary 1010, so bar, space, bar, space.
    for (int bit = 3; bit >= 0; --bit) modules.push_back(((value >> bit) & 1) != 0);
  }
  std::vector<BarSpan> bars;
  for (std::size_t at = 0; at < modules.size(); ++at) {
    if (!modules[at]) continue;
    const float from = static_cast<float>(at) * module;
    if (!bars.empty() && bars.back().to == from) {
      bars.back().to += module;
    } else {
      bars.push_back({from, from + module});
    }
  }
  return bars;
}

}  // namespace tallytest
