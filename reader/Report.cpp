// SPDX-License-Identifier: Apache-2.0
#include "Report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "JsonText.h"
#include "Tallyread.h"

namespace tallyreader {
namespace {

// Looks only at the member that this reading fills. A failed page looks like one without a symbol
// here, so the caller has to check error first.
bool holdsSymbol(const PageResult& page, Reading reading) {
  return reading == Reading::MiddleRow ? !page.text.empty() : !page.symbols.empty();
}

// The shortest text that reads back as the same float.
std::string jsonNumber(float value) {
  // JSON has no notation for infinity or NaN.
  if (!std::isfinite(value)) return "null";
  // More room than the shortest form of a float needs: 0.1f gives "0.1", and even
  // "-1.17549435e-38" has 15 characters.
  std::array<char, 32> digits{};
  const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc()) return "null";
  return std::string(digits.data(), end);
}

// The text may hold quotes or control characters, so it goes through jsonString; the other members
// are numbers and booleans that need no escaping.
std::string jsonSymbol(const FoundSymbol& symbol) {
  std::string json = "{\"text\":" + jsonString(symbol.text) + ",\"orientation\":" + std::to_string(symbol.orientation) +
                     ",\"mirrored\":" + (symbol.mirrored ? "true" : "false") + ",\"corners\":[";
  for (std::size_t i = 0; i < symbol.corners.size(); ++i) {
    if (i > 0) json += ',';
    json += "[" + jsonNumber(symbol.corners[i][0]) + "," + jsonNumber(symbol.corners[i][1]) + "]";
  }
  return json + "],\"lines\":" + std::to_string(symbol.lines) + "}";
}

std::string jsonSymbols(const std::vector<FoundSymbol>& symbols) {
  std::string json = "[";
  for (const FoundSymbol& symbol : symbols) {
    // json starts as "[", so a size above 1 means a symbol has already been written.
    if (json.size() > 1) json += ',';
    json += jsonSymbol(symbol);
  }
  return json + "]";
}

// {"file": ..., "page": n (files of several pages only), then the reading's members, "error",
// and "warning" when the data ended early.
std::string jsonLine(const FileResult& result, std::size_t index, Reading reading) {
  // index counts from 0 and must be below the number of pages; the "page" member counts from 1.
  const PageResult& page = result.pages[index];
  std::string json = "{\"file\":" + jsonString(result.file);
  if (result.pages.size() > 1) json += ",\"page\":" + std::to_string(index + 1);
  if (reading == Reading::MiddleRow) {
    // null marks a page that could not be read, as opposed to "" (or [] below) for one that was
    // read and held nothing.
    json += ",\"text\":" + (page.error ? std::string("null") : jsonString(page.text));
  } else {
    json += ",\"symbols\":" + (page.error ? std::string("null") : jsonSymbols(page.symbols));
  }
  json += ",\"error\":" + (page.error ? jsonString(*page.error) : std::string("null"));
  // Independent of error: a page whose data ended early may have failed too, and then its line has
  // both members.
  if (page.endedEarly) json += ",\"warning\":" + jsonString(kEndedEarlyWarning);
  return json + "}\n";
}

// The texts a page gave, one per symbol; one empty text for none.
std::vector<std::string> textsOf(const PageResult& page, Reading reading) {
  if (reading == Reading::MiddleRow) return {page.text};
  // The one empty text makes outputLines print a line for a page without symbols: "a.bmp: ", or an
  // empty line with --quiet.
  if (page.symbols.empty()) return {""};
  std::vector<std::string> texts;
  for (const FoundSymbol& symbol : page.symbols) texts.push_back(escapedText(symbol.text));
  return texts;
}

}  // namespace

std::string pageName(const FileResult& result, std::size_t page) {
  // A single page goes by the file's name alone; the second page of a longer a.tif is "a.tif[2]".
  if (result.pages.size() <= 1) return result.file;
  return result.file + "[" + std::to_string(page + 1) + "]";
}

std::string outputLines(const FileResult& result, OutputStyle style, Reading reading) {
  std::string lines;
  for (std::size_t index = 0; index < result.pages.size(); ++index) {
    const PageResult& page = result.pages[index];
    if (style == OutputStyle::Json) {
      lines += jsonLine(result, index, reading);
      continue;
    }
    // A failed page has no line in the text styles; its message comes from diagnosticLines. The
    // JSON style has already written a line for it above.
    if (page.error) continue;
    const std::string prefix = style == OutputStyle::Lines ? pageName(result, index) + ": " : "";
    for (const std::string& text : textsOf(page, reading)) lines += prefix + text + "\n";
  }
  return lines;
}

// A page with both an error and an early end gives two lines, the error first.
std::string diagnosticLines(const FileResult& result) {
  std::string lines;
  for (std::size_t index = 0; index < result.pages.size(); ++index) {
    const PageResult& page = result.pages[index];
    const std::string name = pageName(result, index);
    if (page.error) lines += "tallyread: " + name + ": " + *page.error + "\n";
    if (page.endedEarly) lines += "tallyread: " + name + ": warning: " + kEndedEarlyWarning + "\n";
  }
  return lines;
}

std::string escapedText(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, a byte such as 0xC3 is negative and would pass the test below as a
    // control character. The cast keeps it at 195, so it is copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      // The high half of the byte comes first: a line feed, 0x0A, becomes \x0A.
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

void ExitStatus::add(const FileResult& result, Reading reading) noexcept {
  for (const PageResult& page : result.pages) {
    // error is tested first, or a failed page would count as one without a symbol. An early end
    // alone does not change the outcome.
    const int outcome = page.error ? kExitTrouble : holdsSymbol(page, reading) ? kExitAllRead : kExitSomeNoSymbol;
    // Keeps the worst outcome over every file added, which relies on the codes rising with
    // severity, 0, 1 and 2 in the usage text. A page without a symbol makes it 1, a later failure
    // 2, and no later success lowers it.
    value_ = std::max(value_, outcome);
  }
}

// Repeats the option names of kLongOptions and the exit codes by hand, so a change to either has
// to be made here too.
std::string usageText() {
  return "Usage: tallyread [OPTION]... FILE...\n"
         "Finds every Code 39 barcode in each BMP, JPEG, PNG or TIFF picture and prints\n"
         "FILE: TEXT for each, in page order (FILE: alone for none), file after file.\n"
         "Pages of a TIFF file are FILE[1], FILE[2], ...; FILE - reads standard input.\n"
         "The type of each file is found from its content.\n"
         "\n"
         "  -q, --quiet        print the texts alone, without the file name\n"
         "      --json         print one JSON object per file (or page) with its symbols\n"
         "      --middle-row   read the one symbol across the middle row, as Tallyglass\n"
         "      --check-digit  verify and remove each symbol's modulo 43 check character\n"
         "      --full-ascii   translate full ASCII pairs (+A is a, %U is NUL, ...)\n"
         "      --type=TYPE    read every file as TYPE (bmp, jpeg, png or tiff)\n"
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
