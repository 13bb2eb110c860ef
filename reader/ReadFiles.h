// SPDX-License-Identifier: Apache-2.0
// Reading picture files into barcode texts, one file or many at a time.
#ifndef TALLYREAD_READER_READ_FILES_H
#define TALLYREAD_READER_READ_FILES_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tallyreader {

struct FileResult {
  std::string file;
  std::string text;                  // "" when the picture holds no symbol, or on an error
  std::optional<std::string> error;  // the loader's message when the file could not be read
};

// Loads one file with the loader its content calls for, or with forcedFilter when given, and
// decodes it. Every failure ends up in the result's error; nothing is thrown.
FileResult readFile(const std::string& file, std::optional<int> forcedFilter);

// Reads every file, up to jobs of them at a time, and hands each result to deliver on the
// calling thread in the order of files, as soon as it and all before it are done.
void readFiles(const std::vector<std::string>& files, std::optional<int> forcedFilter, unsigned jobs,
               const std::function<void(const FileResult&)>& deliver);

}  // namespace tallyreader

#endif  // TALLYREAD_READER_READ_FILES_H
