// SPDX-License-Identifier: Apache-2.0
#include "ImageLoading.h"

#include <stdexcept>

#include "BmpReader.h"
#include "GraphicsErrors.h"
#include "InputFile.h"
#include "JpegImage.h"

namespace tallyimaging {

TBitmap readBmpFile(const std::string& fileName, LoadEvents* events) {
  return readBmp(InputFile(fileName), LoadLimits{}, events);
}

TBitmap readJpegFile(const std::string& fileName, LoadEvents* events) {
  TJPEGImage jpeg;
  jpeg.LoadFromFile(fileName);
  TBitmap bitmap;
  jpeg.AssignTo(bitmap, events);
  return bitmap;
}

Picture readBmpFileForFinding(const std::string& fileName, LoadEvents* events) {
  return Picture(readBmpFile(fileName, events));
}

Picture readJpegFileForFinding(const std::string& fileName, LoadEvents* events) {
  TJPEGImage jpeg;
  jpeg.LoadFromFile(fileName);
  return jpeg.DecodeForFinding(events);
}

std::string openDialogFilter() {
  std::string filter;
  for (const FileType& type : kFileTypes) {
    if (!filter.empty()) filter += '|';
    filter.append(type.filterName).append("|").append(type.pattern);
  }
  return filter;
}

std::optional<int> filterIndexOfSignature(std::span<const std::uint8_t> head) noexcept {
  for (std::size_t i = 0; i < kFileTypes.size(); ++i) {
    const std::string_view signature = kFileTypes[i].signature;
    if (head.size() >= signature.size() &&
        std::equal(signature.begin(), signature.end(), head.begin(),
                   [](char expected, std::uint8_t actual) { return static_cast<std::uint8_t>(expected) == actual; })) {
      return static_cast<int>(i) + 1;
    }
  }
  return std::nullopt;
}

std::optional<int> filterIndexOfTypeName(std::string_view typeName) noexcept {
  for (std::size_t i = 0; i < kFileTypes.size(); ++i) {
    if (kFileTypes[i].typeName == typeName) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

std::optional<int> filterIndexOfContent(const std::string& fileName) {
  const InputFile file(fileName);
  std::array<std::uint8_t, kSignatureBytes> head{};
  const std::ptrdiff_t got = file.ReadAt(0, head);
  if (got < 0) throw EFOpenError(fileName, systemErrorReason());
  return filterIndexOfSignature(std::span(head).first(static_cast<std::size_t>(got)));
}

namespace {

const FileType& fileTypeOf(int filterIndex) {
  if (filterIndex < 1 || static_cast<std::size_t>(filterIndex) > kFileTypes.size()) {
    throw std::invalid_argument("unknown file type filter " + std::to_string(filterIndex));
  }
  return kFileTypes[static_cast<std::size_t>(filterIndex) - 1];
}

}  // namespace

TBitmap Load(const std::string& fileName, int filterIndex, LoadEvents* events) {
  return fileTypeOf(filterIndex).read(fileName, events);
}

Picture LoadForFinding(const std::string& fileName, int filterIndex, LoadEvents* events) {
  return fileTypeOf(filterIndex).readForFinding(fileName, events);
}

}  // namespace tallyimaging
