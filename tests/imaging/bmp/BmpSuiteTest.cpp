// SPDX-License-Identifier: Apache-2.0
// The reader against the public BMP suite, one row of its expectations table at a time. The suite
// sits outside the project (TALLY_SHARED_DIR/bmpsuite); without it these tests skip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <iterator>
#include <string>
#include <typeinfo>
#include <vector>

#include "BmpReader.h"
#include "PnmReader.h"
#include "SharedSuites.h"
#include "HexRows.h"

namespace {

namespace fs = std::filesystem;
using tallyimaging::readBmp;

struct Expectation {
  std::string file;
  std::string expect;
  std::vector<std::string> references;  // either may match (they differ in the skipped-pixel colour)
};

std::vector<std::string> splitOn(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
  return parts;
}

// Rows whose reference column names another rendering than the one the row asks for.
struct ReferenceOverride {
  const char* file;
  const char* reference;
};
// The table names the aspect-corrected rendering (127 x 64), while the row's note asks for the pixels
// as stored (127 x 32); a bitmap keeps the file's own size.
constexpr ReferenceOverride kReferenceOverrides[] = {{"g/pal8nonsquare.bmp", "pal8nonsquare-e"}};

std::vector<std::string> referencesFor(const std::string& file, const std::string& column) {
  for (const auto& override : kReferenceOverrides) {
    if (file == override.file) return {override.reference};
  }
  if (column == "-" || column.empty()) return {};
  return splitOn(column, '|');
}

std::vector<Expectation> readExpectations(const fs::path& table) {
  std::ifstream in(table);
  std::vector<Expectation> rows;
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const auto columns = splitOn(line, '\t');
    if (columns.size() < 3) throw std::runtime_error("short row in expectations: " + line);
    rows.push_back({columns[0], columns[1], referencesFor(columns[0], columns[2])});
  }
  return rows;
}

std::uint32_t u32At(const std::vector<std::uint8_t>& file, std::size_t at) {
  if (at + 4 > file.size()) return 0;
  return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | static_cast<std::uint32_t>(file[at + 3]) << 24;
}

// What the comparison needs to know of a file, read straight from its header.
struct FileTraits {
  int tolerance = 0;               // 1 where the file stores fewer than 8 bits per channel
  bool embeddedProfile = false;    // a colour profile the reader does not apply
  std::uint32_t alphaMask = 0;     // non-zero for 16- and 32-bit files that carry alpha
  int bitsPerPixel = 0;
  std::int32_t height = 0;
  std::uint32_t pixelOffset = 0;
};

FileTraits traitsOf(const std::vector<std::uint8_t>& file) {
  FileTraits traits;
  const std::uint32_t headerSize = u32At(file, 14);
  if (headerSize < 40) return traits;
  traits.bitsPerPixel = static_cast<int>(u32At(file, 28) & 0xFFFF);
  traits.height = static_cast<std::int32_t>(u32At(file, 22));
  traits.pixelOffset = u32At(file, 10);
  const std::uint32_t compression = u32At(file, 30);
  const bool bitFields = compression == 3 || compression == 6;
  traits.tolerance = traits.bitsPerPixel == 16 || bitFields ? 1 : 0;
  // The alpha mask sits at byte 66 both inside a 56-byte or larger header and after a 40-byte one.
  if (bitFields && (headerSize >= 56 || compression == 6)) traits.alphaMask = u32At(file, 66);
  constexpr std::uint32_t kProfileEmbedded = 0x4D424544;
  traits.embeddedProfile = headerSize >= 124 && u32At(file, 14 + 56) == kProfileEmbedded;
  return traits;
}

// The reader ignores alpha, while the references show partly transparent pixels over a background:
// only fully opaque pixels can be held to them.
bool isOpaque(const std::vector<std::uint8_t>& file, const FileTraits& traits, int width, int x, int y) {
  if (traits.alphaMask == 0) return true;
  const std::size_t stride = (static_cast<std::size_t>(width) * traits.bitsPerPixel + 31) / 32 * 4;
  const int height = traits.height < 0 ? -traits.height : traits.height;
  const std::size_t storedRow = traits.height < 0 ? y : height - 1 - y;
  const std::size_t at = traits.pixelOffset + storedRow * stride + static_cast<std::size_t>(x) * traits.bitsPerPixel / 8;
  const std::uint32_t pixel = traits.bitsPerPixel == 16 ? (u32At(file, at) & 0xFFFF) : u32At(file, at);
  return (pixel & traits.alphaMask) == traits.alphaMask;
}

// Empty when the bitmap shows the picture; otherwise what differs first.
std::string differences(const TBitmap& bitmap, const tallytest::Pnm& picture, const std::vector<std::uint8_t>& file) {
  const FileTraits traits = traitsOf(file);
  if (bitmap.Width() != picture.width || bitmap.Height() != picture.height) {
    return "size " + std::to_string(bitmap.Width()) + "x" + std::to_string(bitmap.Height()) + ", reference " +
           std::to_string(picture.width) + "x" + std::to_string(picture.height);
  }
  // Embedded profiles are not applied: the colours shown are those stored.
  if (traits.embeddedProfile) return "";
  int wrong = 0;
  std::string first;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (!isOpaque(file, traits, picture.width, x, y)) continue;
      const TColor got = bitmap.Canvas().Pixels(x, y);
      for (int c = 0; c < 3; ++c) {
        const int mine = channelOf(got, c);
        if (std::abs(mine - picture.at(x, y, c)) > traits.tolerance) {
          if (wrong++ == 0) {
            first = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") channel " + std::to_string(c) +
                    ": " + std::to_string(mine) + " vs " + std::to_string(picture.at(x, y, c));
          }
        }
      }
    }
  }
  return wrong ? std::to_string(wrong) + " channels differ, first at " + first : "";
}

class BmpSuite : public testing::Test {
 protected:
  void SetUp() override {
    const std::optional<fs::path> suite = tallytest::sharedSuite("bmpsuite");
    if (!suite || !fs::exists(*suite / "expectations.tsv")) {
      GTEST_SKIP() << "BMP suite not found (TALLY_SHARED_DIR names the folder holding bmpsuite/)";
    }
    suite_ = *suite;
    rows_ = readExpectations(suite_ / "expectations.tsv");
  }

  std::vector<Expectation> rowsExpecting(const std::string& expect) const {
    std::vector<Expectation> chosen;
    for (const auto& row : rows_) {
      if (row.expect == expect) chosen.push_back(row);
    }
    return chosen;
  }

  std::vector<std::uint8_t> bytesOf(const Expectation& row) const {
    std::ifstream in(suite_ / row.file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The file decoded from memory and streamed from disk: both ways must give the same pixels,
  // or the same error, which is then thrown.
  TBitmap readBothWays(const Expectation& row, const std::vector<std::uint8_t>& file) const {
    TBitmap fromMemory;
    TBitmap streamed;
    std::exception_ptr memoryError;
    std::string memoryErrorType;
    std::string streamedErrorType;
    try {
      fromMemory = readBmp(file);
    } catch (const std::exception& error) {
      memoryError = std::current_exception();
      memoryErrorType = typeid(error).name();
    }
    try {
      streamed = readBmp(tallyimaging::InputFile((suite_ / row.file).string()));
    } catch (const std::exception& error) {
      streamedErrorType = typeid(error).name();
    }
    EXPECT_EQ(streamedErrorType, memoryErrorType);
    EXPECT_EQ(tallytest::hexRows(streamed), tallytest::hexRows(fromMemory));
    if (memoryError) std::rethrow_exception(memoryError);
    return fromMemory;
  }

  // Empty when the bitmap matches one of the row's references.
  std::string mismatch(const Expectation& row, const std::vector<std::uint8_t>& file, const TBitmap& bitmap) const {
    std::string why;
    for (const auto& reference : row.references) {
      why = differences(bitmap, tallytest::readPnm(suite_ / "reference" / (reference + ".ppm")), file);
      if (why.empty()) return "";
    }
    return why;
  }

  fs::path suite_;
  std::vector<Expectation> rows_;
};

TEST_F(BmpSuite, EveryRowHasAKnownExpectation) {
  ASSERT_FALSE(rows_.empty());
  for (const auto& row : rows_) {
    const bool known = row.expect == "load-match" || row.expect == "load-match-or-error" ||
                       row.expect == "error-or-load" || row.expect == "error";
    EXPECT_TRUE(known) << row.file << ": " << row.expect;
    EXPECT_TRUE(fs::exists(suite_ / row.file)) << row.file;
  }
}

TEST_F(BmpSuite, GoodFilesLoadAndMatchTheirReference) {
  for (const auto& row : rowsExpecting("load-match")) {
    SCOPED_TRACE(row.file);
    const auto file = bytesOf(row);
    try {
      EXPECT_EQ(mismatch(row, file, readBothWays(row, file)), "");
    } catch (const std::exception& error) {
      ADD_FAILURE() << "refused: " << error.what();
    }
  }
}

TEST_F(BmpSuite, QuestionableFilesMatchOrAreRefusedCleanly) {
  std::string loaded;
  std::string refused;
  for (const auto& row : rowsExpecting("load-match-or-error")) {
    SCOPED_TRACE(row.file);
    const auto file = bytesOf(row);
    try {
      const TBitmap bitmap = readBothWays(row, file);
      EXPECT_EQ(mismatch(row, file, bitmap), "");
      loaded += " " + row.file;
    } catch (const tallyimaging::EInvalidGraphic&) {
      refused += " " + row.file;
    }
  }
  std::cout << "loaded:" << loaded << "\nrefused:" << refused << "\n";
  RecordProperty("loaded", loaded);
  RecordProperty("refused", refused);
}

TEST_F(BmpSuite, BadFilesLoadOrAreRefusedCleanly) {
  for (const auto& row : rowsExpecting("error-or-load")) {
    SCOPED_TRACE(row.file);
    try {
      const TBitmap bitmap = readBothWays(row, bytesOf(row));
      EXPECT_GT(bitmap.Width() * bitmap.Height(), 0);
    } catch (const tallyimaging::EInvalidGraphic&) {
    }
  }
}

TEST_F(BmpSuite, ErrorFilesAreRefused) {
  for (const auto& row : rowsExpecting("error")) {
    SCOPED_TRACE(row.file);
    const auto file = bytesOf(row);
    if (row.file == "b/reallybig.bmp") {
      EXPECT_THROW(readBothWays(row, file), tallyimaging::EImageTooLarge);
    } else {
      EXPECT_THROW(readBothWays(row, file), tallyimaging::EInvalidGraphic);
    }
  }
}

}  // namespace
