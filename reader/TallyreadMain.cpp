// SPDX-License-Identifier: Apache-2.0
// tallyread: reads the Code 39 barcodes in picture files from the command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Arguments.h"
#include "ReadFiles.h"
#include "Report.h"

namespace {

void write(std::FILE* stream, const std::string& text) { std::fwrite(text.data(), 1, text.size(), stream); }

int readAll(const tallyreader::Command& command) {
  tallyreader::ExitStatus status;
  const unsigned jobs = command.jobs != 0 ? command.jobs : tallyreader::availableProcessors();
  const tallyreader::ReadSettings settings = tallyreader::readSettingsOf(command);
  tallyreader::readFiles(command.files, settings, jobs, [&](const tallyreader::FileResult& result) {
    status.add(result, command.reading);
    write(stderr, tallyreader::diagnosticLines(result));
    write(stdout, tallyreader::outputLines(result, command.output, command.reading));
  });
  return status.value();
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  tallyreader::Command command;
  try {
    command = tallyreader::parseArguments(arguments);
  } catch (const tallyreader::UsageError& error) {
    std::fprintf(stderr, "tallyread: %s\nTry 'tallyread --help' for more information.\n", error.what());
    return tallyreader::kExitTrouble;
  }
  int status = tallyreader::kExitAllRead;
  switch (command.action) {
    case tallyreader::Action::Help: write(stdout, tallyreader::usageText()); break;
    case tallyreader::Action::Version: write(stdout, tallyreader::versionText()); break;
    case tallyreader::Action::Read: status = readAll(command); break;
  }
  // Output that did not arrive (a full disk) must not look like success. A closed pipe ends the
  // program with SIGPIPE before this, as it does cat.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "tallyread: cannot write the output: %s\n", std::strerror(errno));
    return tallyreader::kExitTrouble;
  }
  return status;
}
