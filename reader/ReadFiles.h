// SPDX-License-Identifier: Apache-2.0
// Reading picture files into barcode texts, one file or many at a time.
#ifndef TALLYREAD_READER_READ_FILES_H
#define TALLYREAD_READER_READ_FILES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Arguments.h"

namespace tallyreader {

class MemoryBudget;

// One symbol the finder reported.
struct FoundSymbol {
  std::string text;  // its bytes; with --full-ascii they may hold any ASCII byte, NUL included
  int orientation = 0;
  bool mirrored = false;
  std::array<std::array<float, 2>, 4> corners{};  // start-top, stop-top, stop-bottom, start-bottom
  int lines = 0;
};

// What one page of a file gave.
struct PageResult {
  std::vector<FoundSymbol> symbols;  // finding: every symbol, in page order
  std::string text;                  // --middle-row: the text, "" when there is none
  std::optional<std::string> error;  // the loader's message when the page could not be read
  bool endedEarly = false;           // the file's data ended before the page's picture did
};

struct FileResult {
  std::string file;
  std::vector<PageResult> pages;  // at least one; a file that cannot be opened has one, with the error
};

// How the files are read.
struct ReadSettings {
  std::optional<std::size_t> forcedType;  // a reader file type; nothing: found from each file's content
  Reading reading = Reading::Finding;
  bool checkDigit = false;
  bool fullAscii = false;
};

ReadSettings readSettingsOf(const Command& command) noexcept;

// Most bytes standard input may hold: what the largest picture the pixel budget allows takes.
std::uint64_t standardInputLimit() noexcept;

// Loads one file (kStandardInput: standard input) with the loader its content calls for, or the
// forced one, and reads each page. Every failure ends up in a page's error; nothing is thrown.
// budget may be null; otherwise each load holds its share of it while it runs.
FileResult readFile(const std::string& file, const ReadSettings& settings, MemoryBudget* budget = nullptr);

// Reads every file, up to jobs of them at a time, sharing one memory budget, and hands each
// result to deliver on the calling thread in the order of files, as soon as it and all before it
// are done.
void readFiles(const std::vector<std::string>& files, const ReadSettings& settings, unsigned jobs,
               const std::function<void(const FileResult&)>& deliver);

}  // namespace tallyreader

#endif  // TALLYREAD_READER_READ_FILES_H
