// SPDX-License-Identifier: Apache-2.0
// What the reader prints for each file, and the exit status the results add up to.
#ifndef TALLYREAD_READER_REPORT_H
#define TALLYREAD_READER_REPORT_H

#include <string>
#include <string_view>

#include "Arguments.h"
#include "ReadFiles.h"

namespace tallyreader {

inline constexpr int kExitAllRead = 0;        // every page gave a text
inline constexpr int kExitSomeNoSymbol = 1;   // some page was read but holds no symbol
inline constexpr int kExitTrouble = 2;        // some page could not be read, or the command line is wrong

inline constexpr const char* kEndedEarlyWarning = "the file ends early; part of the picture is missing";

// The name a page goes by: the file's, or FILE[n] for page n of a file of several pages.
std::string pageName(const FileResult& result, std::size_t page);

// Standard output's lines for a file, newlines included: per page "FILE: TEXT" for each symbol
// (or "FILE: " for none), the texts alone, or one JSON object. A page that could not be read gets
// a line only as JSON.
std::string outputLines(const FileResult& result, OutputStyle style, Reading reading);

// Standard error's lines for a file: "tallyread: FILE: MESSAGE" for each page with an error, and
// "tallyread: FILE: warning: ..." for each page whose data ended early.
std::string diagnosticLines(const FileResult& result);

// A symbol's text for line output: bytes below 0x20 and 0x7F become \xHH.
std::string escapedText(std::string_view text);

// The worst outcome so far: an unreadable page outweighs a page without a symbol.
class ExitStatus {
 public:
  void add(const FileResult& result, Reading reading) noexcept;
  int value() const noexcept { return value_; }

 private:
  int value_ = kExitAllRead;
};

// The text of --help and of --version.
std::string usageText();
std::string versionText();

}  // namespace tallyreader

#endif  // TALLYREAD_READER_REPORT_H
