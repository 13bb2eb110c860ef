#include "JpegImage.h"

#include "FileBytes.h"

namespace tallyglass {

void TJPEGImage::LoadFromFile(const std::string& fileName) { LoadFromMemory(readFileBytes(fileName)); }

void TJPEGImage::LoadFromMemory(std::vector<std::uint8_t> file) {
  file_ = std::move(file);
  throw EJPEG(53);  // placeholder until the decoder lands
}

void TJPEGImage::AssignTo(TBitmap& /*bitmap*/) const { throw EJPEG(53); }

}  // namespace tallyglass
