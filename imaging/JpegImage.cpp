// SPDX-License-Identifier: Apache-2.0
#include "JpegImage.h"

#include <cstdint>
#include <utility>

#include "JpegDecompressor.h"

namespace tallyimaging {

namespace jpeg {

namespace {

// Plans the decode and reserves what it holds, before anything is allocated.
void planAndReserve(Decompressor& decoder, Output output, LoadEvents* events) {
  const std::uint64_t holds = decoder.Plan(output);
  // The figure from Plan covers the picture and libjpeg's working memory together, so a hook that
  // throws here stops the load before the caller creates its bitmap.
  if (events != nullptr && events->reserveMemory) events->reserveMemory(holds);
}

void noteEnd(const Decompressor& decoder, LoadEvents* events) noexcept {
  // The flag is only ever set, never cleared, so one LoadEvents passed to several loads keeps an
  // early end reported by any of them.
  if (events != nullptr && decoder.EndedEarly()) events->endedEarly = true;
}

}  // namespace

TBitmap decodeColor(Decompressor& decoder, LoadEvents* events) {
  decoder.ReadHeader();
  planAndReserve(decoder, Output::Color, events);
  TBitmap decoded;
  decoded.SetSizeForOverwrite(decoder.ImageWidth(), decoder.ImageHeight());  // every row is decoded
  // Created after planning, so the first interval does not include the time spent weighing the
  // file.
  ProgressTicker ticker(events);
  decoder.DecodeInto(decoded, &ticker);
  noteEnd(decoder, events);
  return decoded;
}

Picture decodeForFinding(Decompressor& decoder, LoadEvents* events) {
  decoder.ReadHeader();
  if (!decoder.CanDecodeGrey()) {
    planAndReserve(decoder, Output::Color, events);
    TBitmap decoded;
    decoded.SetSizeForOverwrite(decoder.ImageWidth(), decoder.ImageHeight());
    ProgressTicker ticker(events);
    decoder.DecodeInto(decoded, &ticker);
    noteEnd(decoder, events);
    // This picture owns RGB pixels and has no grey buffer, so GreyRow returns nullptr for it.
    return Picture(std::move(decoded));
  }
  planAndReserve(decoder, Output::Grey, events);
  Picture decoded = Picture::Grey(decoder.ImageWidth(), decoder.ImageHeight());
  ProgressTicker ticker(events);
  decoder.DecodeInto(decoded, &ticker);
  noteEnd(decoder, events);
  return decoded;
}

}  // namespace jpeg

namespace {

struct HeaderSize {
  int width;
  int height;
};

HeaderSize readSize(jpeg::Decompressor&& header) {
  header.ReadHeader();
  return {header.ImageWidth(), header.ImageHeight()};
}

}  // namespace

void TJPEGImage::LoadFromFile(const std::string& fileName) { LoadFromFile(InputFile(fileName)); }

void TJPEGImage::LoadFromFile(InputFile file) {
  // The temporary decompressor refers to file and is destroyed at the end of this statement,
  // before file is moved. If the header is refused, no member has changed yet.
  const HeaderSize size = readSize(jpeg::Decompressor(file, limits_));
  file_ = std::move(file);
  bytes_.clear();
  width_ = size.width;
  height_ = size.height;
}

void TJPEGImage::LoadFromMemory(std::vector<std::uint8_t> file) {
  const HeaderSize size = readSize(jpeg::Decompressor(file, limits_));
  bytes_ = std::move(file);
  // decodeWith looks at file_ first, so a file left here would be decoded instead of the new
  // bytes.
  file_.reset();
  width_ = size.width;
  height_ = size.height;
}

// Each call builds a fresh decompressor with the current limits_, so decoding can be repeated and
// limits set after loading still apply. The deduced return type requires this definition to
// precede its callers.
template <typename Decode>
auto TJPEGImage::decodeWith(Decode decode) const {
  if (file_) {
    jpeg::Decompressor decoder(*file_, limits_);
    return decode(decoder);
  }
  jpeg::Decompressor decoder(bytes_, limits_);
  return decode(decoder);
}

void TJPEGImage::AssignTo(TBitmap& bitmap, LoadEvents* events) const {
  bitmap = decodeWith([events](jpeg::Decompressor& decoder) { return jpeg::decodeColor(decoder, events); });
}

Picture TJPEGImage::DecodeForFinding(LoadEvents* events) const {
  return decodeWith([events](jpeg::Decompressor& decoder) { return jpeg::decodeForFinding(decoder, events); });
}

}  // namespace tallyimaging
