// SPDX-License-Identifier: Apache-2.0
#include "Report.h"

#include <algorithm>

#include "JsonText.h"
#include "Tallyread.h"

namespace tallyreader {

std::optional<std::string> outputLine(const FileResult& result, OutputStyle style) {
  switch (style) {
    case OutputStyle::Json:
      return "{\"file\":" + jsonString(result.file) + ",\"text\":" + (result.error ? "null" : jsonString(result.text)) +
             ",\"error\":" + (result.error ? jsonString(*result.error) : "null") + "}\n";
    case OutputStyle::Quiet:
      if (result.error) return std::nullopt;
      return result.text + "\n";
    case OutputStyle::Lines:
      if (result.error) return std::nullopt;
      return result.file + ": " + result.text + "\n";
  }
  return std::nullopt;
}

std::string errorLine(const FileResult& result) {
  return "tallyread: " + result.file + ": " + result.error.value_or("") + "\n";
}

void ExitStatus::add(const FileResult& result) noexcept {
  const int outcome = result.error ? kExitTrouble : result.text.empty() ? kExitSomeNoSymbol : kExitAllRead;
  value_ = std::max(value_, outcome);
}

std::string usageText() {
  return "Usage: tallyread [OPTION]... FILE...\n"
         "Reads the Code 39 barcode in each BMP or JPEG picture and prints one line per file,\n"
         "FILE: TEXT, in the order of the arguments (TEXT is empty when there is no barcode).\n"
         "The type of each file is found from its content.\n"
         "\n"
         "  -q, --quiet        print the text alone, without the file name\n"
         "      --json         print one JSON object per file: file, text, error\n"
         "      --type=TYPE    read every file as TYPE, bmp or jpeg, whatever its content\n"
         "  -j, --jobs=N       read N files at a time (default: the number of processors)\n"
         "  -h, --help         print this help and exit\n"
         "      --version      print the version and exit\n"
         "\n"
         "Exit status: 0 when every file gave a text, 1 when some file holds no barcode,\n"
         "2 when some file could not be read or the command line is wrong.\n";
}

std::string versionText() {
  return "tallyread " + std::to_string(TALLYREAD_VERSION_MAJOR) + "." + std::to_string(TALLYREAD_VERSION_MINOR) + "." +
         std::to_string(TALLYREAD_VERSION_PATCH) + "\n";
}

}  // namespace tallyreader
