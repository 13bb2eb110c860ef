// SPDX-License-Identifier: Apache-2.0
// What the reader prints for each file, and the exit status the results add up to.
#ifndef TALLYREAD_READER_REPORT_H
#define TALLYREAD_READER_REPORT_H

#include <optional>
#include <string>

#include "Arguments.h"
#include "ReadFiles.h"

namespace tallyreader {

inline constexpr int kExitAllRead = 0;        // every file gave a text
inline constexpr int kExitSomeNoSymbol = 1;   // some file was read but holds no symbol
inline constexpr int kExitTrouble = 2;        // some file could not be read, or the command line is wrong

// The line for standard output, newline included: "FILE: TEXT", the text alone, or a JSON object.
// A file that could not be read gets a line only as JSON.
std::optional<std::string> outputLine(const FileResult& result, OutputStyle style);

// "tallyread: FILE: MESSAGE" and a newline, for standard error; only for a file with an error.
std::string errorLine(const FileResult& result);

// The worst outcome so far: an unreadable file outweighs a file without a symbol.
class ExitStatus {
 public:
  void add(const FileResult& result) noexcept;
  int value() const noexcept { return value_; }

 private:
  int value_ = kExitAllRead;
};

// The text of --help and of --version.
std::string usageText();
std::string versionText();

}  // namespace tallyreader

#endif  // TALLYREAD_READER_REPORT_H
