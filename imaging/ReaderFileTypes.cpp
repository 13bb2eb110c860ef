// SPDX-License-Identifier: Apache-2.0
#include "ReaderFileTypes.h"

#include <stdexcept>
#include <utility>

#include "GraphicsErrors.h"
#include "PngReader.h"
#include "TiffReader.h"

namespace tallyimaging {

namespace {

// A file of one picture, read when its page is asked for.
class OnePage final : public PageSource {
 public:
  OnePage(InputFile file, Picture (*read)(InputFile, LoadEvents*)) : file_(std::move(file)), read_(read) {}
  int PageCount() const noexcept override { return 1; }
  // Hands file_ over to the read function, so a second call would pass on a moved-from InputFile.
  // This relies on the PageSource rule that each page is read at most once.
  Picture ReadPage(int /*page*/, LoadEvents* events) override { return read_(std::move(file_), events); }

 private:
  InputFile file_;
  Picture (*read_)(InputFile, LoadEvents*);
};

Picture readBmpAsWindow(InputFile file, LoadEvents* events) { return Picture(readBmpFile(std::move(file), events)); }
Picture readJpegAsWindow(InputFile file, LoadEvents* events) { return Picture(readJpegFile(std::move(file), events)); }

bool beginsWith(std::span<const std::uint8_t> head, std::string_view signature) noexcept {
  // The unused signature slots of the table are "", and an empty signature would match every file,
  // so it is turned down first. The size test must come before std::equal, which reads as many
  // bytes of head as the signature has. The cast matters for bytes such as 0xFF, which are
  // negative where char is signed.
  return !signature.empty() && head.size() >= signature.size() &&
         std::equal(signature.begin(), signature.end(), head.begin(),
                    [](char expected, std::uint8_t actual) { return static_cast<std::uint8_t>(expected) == actual; });
}

}  // namespace

std::unique_ptr<PageSource> openBmpPages(InputFile file, PixelUse use) {
  return std::make_unique<OnePage>(std::move(file), use == PixelUse::Finding ? readBmpFileForFinding : readBmpAsWindow);
}

std::unique_ptr<PageSource> openJpegPages(InputFile file, PixelUse use) {
  return std::make_unique<OnePage>(std::move(file), use == PixelUse::Finding ? readJpegFileForFinding : readJpegAsWindow);
}

std::optional<std::size_t> readerTypeOfSignature(std::span<const std::uint8_t> head) noexcept {
  for (std::size_t i = 0; i < kReaderFileTypes.size(); ++i) {
    for (const std::string_view signature : kReaderFileTypes[i].signatures) {
      if (beginsWith(head, signature)) return i;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> readerTypeOfName(std::string_view typeName) noexcept {
  for (std::size_t i = 0; i < kReaderFileTypes.size(); ++i) {
    if (kReaderFileTypes[i].typeName == typeName) return i;
  }
  return std::nullopt;
}

std::string readerTypeNames() {
  std::string names;
  for (std::size_t i = 0; i < kReaderFileTypes.size(); ++i) {
    // With four types, i = 1 and 2 add ", " and i = 3, where i + 1 is the table's size, adds " or
    // ".
    if (i > 0) names += i + 1 == kReaderFileTypes.size() ? " or " : ", ";
    names += kReaderFileTypes[i].typeName;
  }
  return names;
}

std::optional<std::size_t> readerTypeOfContent(const InputFile& file) {
  std::array<std::uint8_t, kSignatureBytes> head{};
  const std::ptrdiff_t got = file.ReadAt(0, head);
  if (got < 0) throw EFOpenError(file.Name(), systemErrorReason());
  // Only the bytes really read are compared. Without the cut, a three-byte file "II*" would borrow
  // a zero from the cleared array and pass for a TIFF file.
  return readerTypeOfSignature(std::span(head).first(static_cast<std::size_t>(got)));
}

std::unique_ptr<PageSource> OpenPages(InputFile file, std::size_t typeIndex, PixelUse use) {
  // The table's operator[] does not check its index, so an index of no type has to be stopped
  // here.
  if (typeIndex >= kReaderFileTypes.size()) {
    throw std::invalid_argument("unknown file type " + std::to_string(typeIndex));
  }
  return kReaderFileTypes[typeIndex].open(std::move(file), use);
}

}  // namespace tallyimaging
