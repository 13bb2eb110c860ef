// SPDX-License-Identifier: Apache-2.0
#include "TiffReader.h"

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "LoadBudget.h"
#include "Picture.h"

namespace tallyimaging {

namespace {

// ---- libtiff's view of the file --------------------------------------------------------------

// What libtiff's callbacks reach through the client handle and the message handlers' pointer.
struct TiffInput {
  const InputFile* file = nullptr;
  std::uint64_t offset = 0;
  bool shortRead = false;  // a read asked for more than the file holds
  int readErrno = 0;       // errno of a failed read, or 0
  std::string error;       // libtiff's last error
};

// A short read is no error here: the count goes back to libtiff and shortRead is noted, which
// later lets decode tell a file that ends early from damaged data. The offset moves on only by
// what was read. On failure errno is saved at once, before another call can change it.
tmsize_t readTiffBytes(thandle_t handle, void* buffer, tmsize_t size) {
  auto& input = *static_cast<TiffInput*>(handle);
  if (size <= 0) return 0;
  const std::ptrdiff_t got =
      input.file->ReadAt(input.offset, std::span<std::uint8_t>(static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(size)));
  if (got < 0) {
    input.readErrno = errno;
    return -1;
  }
  input.offset += static_cast<std::uint64_t>(got);
  if (got < size) input.shortRead = true;
  return got;
}

tmsize_t refuseWrite(thandle_t /*handle*/, void* /*buffer*/, tmsize_t /*size*/) { return -1; }

// The offset is unsigned, so a move backwards arrives as a huge value, and the wrapping addition
// brings it right: from 100, a SEEK_CUR by -4 gives 96.
toff_t seekTiff(thandle_t handle, toff_t offset, int whence) {
  auto& input = *static_cast<TiffInput*>(handle);
  switch (whence) {
    case SEEK_SET: input.offset = offset; break;
    case SEEK_CUR: input.offset += offset; break;
    case SEEK_END: input.offset = input.file->Size() + offset; break;
    default: return static_cast<toff_t>(-1);
  }
  return input.offset;
}

// Nothing to close: the InputFile belongs to TiffPages, which outlives the libtiff handle.
int closeTiff(thandle_t /*handle*/) { return 0; }
toff_t sizeOfTiff(thandle_t handle) { return static_cast<TiffInput*>(handle)->file->Size(); }
// Returning 0 tells libtiff that the file cannot be mapped, so its data comes through
// readTiffBytes.
int refuseMap(thandle_t /*handle*/, void** /*base*/, toff_t* /*size*/) { return 0; }
void refuseUnmap(thandle_t /*handle*/, void* /*base*/, toff_t /*size*/) {}

// Keeps libtiff's last error for the exception; returning 1 keeps libtiff from printing it. The
// module (a function of libtiff's, or the file's name) says nothing to the reader's user.
int keepTiffError(TIFF* /*tiff*/, void* context, const char* /*module*/, const char* format, va_list arguments) {
  std::array<char, 256> text{};
  // A message longer than 255 characters is cut, and each new error replaces the one before.
  std::vsnprintf(text.data(), text.size(), format, arguments);
  static_cast<TiffInput*>(context)->error = text.data();
  return 1;
}

// Returning 1 marks the warning as dealt with, so libtiff does not pass it on to its global
// handler, which would print it.
int dropTiffWarning(TIFF* /*tiff*/, void* /*context*/, const char* /*module*/, const char* /*format*/, va_list /*arguments*/) {
  return 1;
}

struct CloseTiff {
  void operator()(TIFF* tiff) const noexcept { TIFFClose(tiff); }
};
struct FreeOpenOptions {
  void operator()(TIFFOpenOptions* options) const noexcept { TIFFOpenOptionsFree(options); }
};

// ---- What a page holds and how its rows become the picture's -----------------------------------

enum class PageKind { Grey, Palette, Rgb };

struct PageLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t bits = 1;
  std::uint16_t samples = 1;  // per pixel, extra ones included
  std::uint16_t compression = COMPRESSION_NONE;
  PageKind kind = PageKind::Grey;
  bool whiteIsZero = false;     // grey: 0 is white
  bool alphaFollows = false;    // the sample after the colour is alpha...
  bool alphaPremultiplied = false;  // ...already multiplied into the colour
  bool greyPalette = false;     // every palette entry is a grey
  std::vector<TColor> palette;  // for Palette: 2^bits entries
  std::uint32_t rowsPerStrip = 0;
  std::uint64_t rowBytes = 0;  // of one decoded row
  // Chooses between one byte and one TColor per pixel. The memory count, the allocation, the row
  // conversion and the white fill all ask this, and they must agree, because only one of the two
  // pictures in decode is given a size.
  bool greyPicture() const noexcept { return kind == PageKind::Grey || (kind == PageKind::Palette && greyPalette); }
};

// Lays one channel over white; adding 127 rounds to the nearest value. Value 100 with alpha 128
// gives (12800 + 32385 + 127) / 255 = 177. The same colour premultiplied is about 50, and 50 + 255
// - 128 is 177 too. The minimum catches premultiplied values above their alpha: 200 with alpha 100
// would come to 355.
std::uint8_t overWhite(std::uint32_t value, std::uint32_t alpha, bool premultiplied) noexcept {
  if (premultiplied) return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, value + 255 - alpha));
  return static_cast<std::uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

// Sample number `index` of a row of `bits`-bit samples, scaled to 0 .. 255.
std::uint8_t sampleAt(const std::uint8_t* row, std::uint64_t index, int bits) noexcept {
  switch (bits) {
    case 8: return row[index];
    case 16: {
      std::uint16_t value = 0;
      std::memcpy(&value, row + 2 * index, 2);  // libtiff gives samples in the machine's order
      // The high byte alone is kept, so 0x80FF becomes 0x80.
      return static_cast<std::uint8_t>(value >> 8);
    }
    // For 1, 2 and 4 bits, where a sample never crosses a byte boundary; readLayout lets no other
    // small size through. Samples are packed from the top bit down: with 4 bits, index 3 starts at
    // bit 12, so it is in byte 1 with a shift of 8 - 4 - 4 = 0. A value of 10 then scales to 10 *
    // 255 / 15 = 170.
    default: {
      const std::uint64_t bit = index * static_cast<std::uint64_t>(bits);
      const unsigned value = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
      return static_cast<std::uint8_t>(value * 255 / ((1u << bits) - 1));
    }
  }
}

// Palette index number `index` of a row.
unsigned indexAt(const std::uint8_t* row, std::uint64_t index, int bits) noexcept {
  // Unpacks like sampleAt but does not scale, since the result selects a palette entry. It stays
  // below 2^bits, the number of entries readPalette makes.
  if (bits == 8) return row[index];
  const std::uint64_t bit = index * static_cast<std::uint64_t>(bits);
  return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// The eight grey bytes of each byte of a bilevel row, set bits white.
using BitExpansion = std::array<std::uint64_t, 256>;
constexpr BitExpansion kSetBitsWhite = [] {
  BitExpansion table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    std::uint64_t bytes = 0;
    for (int bit = 0; bit < 8; ++bit) {
      // The leftmost pixel is the top bit of the input byte and goes to the lowest byte of the
      // word, which a little-endian machine stores first. Input 0xA0 sets pixels 0 and 2, giving
      // 0xFF00FF.
      if ((byte >> (7 - bit)) & 1u) bytes |= std::uint64_t{0xFF} << (8 * bit);  // little-endian order of pixels
    }
    table[byte] = bytes;
  }
  return table;
}();

void bilevelRow(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width, bool whiteIsZero) noexcept {
  // Inverting all 64 bits swaps black and white for eight pixels at once, so one table serves both
  // polarities.
  const std::uint64_t flip = whiteIsZero ? ~std::uint64_t{0} : 0;
  std::uint32_t x = 0;
  for (; x + 8 <= width; x += 8, ++in) {
    const std::uint64_t bytes = kSetBitsWhite[*in] ^ flip;
    std::memcpy(out + x, &bytes, 8);
  }
  // The last 1 to 7 pixels. A width of 20 takes two whole bytes above and copies 4 pixels here.
  // When the width is a multiple of 8 this is skipped, as reading *in would go past the row's
  // data.
  if (x < width) {
    const std::uint64_t bytes = kSetBitsWhite[*in] ^ flip;
    std::memcpy(out + x, &bytes, width - x);
  }
}

void greyRow(const PageLayout& page, const std::uint8_t* in, std::uint8_t* out) noexcept {
  if (page.bits == 1 && page.samples == 1) {
    bilevelRow(in, out, page.width, page.whiteIsZero);
    return;
  }
  for (std::uint32_t x = 0; x < page.width; ++x) {
    // Steps by all samples of a pixel, so an extra sample that is not alpha is passed over. The
    // product is made in 64 bits so that it cannot wrap.
    const std::uint64_t first = std::uint64_t{x} * page.samples;
    std::uint8_t grey = sampleAt(in, first, page.bits);
    // Inverted before the alpha step, because overWhite takes 255 as white.
    if (page.whiteIsZero) grey = static_cast<std::uint8_t>(255 - grey);
    if (page.alphaFollows) grey = overWhite(grey, sampleAt(in, first + 1, page.bits), page.alphaPremultiplied);
    out[x] = grey;
  }
}

void paletteGreyRow(const PageLayout& page, const std::uint8_t* in, std::uint8_t* out) noexcept {
  // Used only when every entry has equal channels, so red stands for the grey.
  for (std::uint32_t x = 0; x < page.width; ++x) out[x] = redOf(page.palette[indexAt(in, x, page.bits)]);
}

void colorRow(const PageLayout& page, const std::uint8_t* in, TColor* out) noexcept {
  if (page.kind == PageKind::Palette) {
    for (std::uint32_t x = 0; x < page.width; ++x) out[x] = page.palette[indexAt(in, x, page.bits)];
    return;
  }
  // A shortcut for plain 8-bit RGB. It can leave alpha out because readAlpha never sets
  // alphaFollows on a page of exactly three samples.
  if (page.bits == 8 && page.samples == 3) {
    for (std::uint32_t x = 0; x < page.width; ++x, in += 3) out[x] = rgbColor(in[0], in[1], in[2]);
    return;
  }
  for (std::uint32_t x = 0; x < page.width; ++x) {
    const std::uint64_t first = std::uint64_t{x} * page.samples;
    std::array<std::uint8_t, 3> rgb{sampleAt(in, first, page.bits), sampleAt(in, first + 1, page.bits),
                                    sampleAt(in, first + 2, page.bits)};
    if (page.alphaFollows) {
      const std::uint8_t alpha = sampleAt(in, first + 3, page.bits);
      for (std::uint8_t& channel : rgb) channel = overWhite(channel, alpha, page.alphaPremultiplied);
    }
    out[x] = rgbColor(rgb[0], rgb[1], rgb[2]);
  }
}

// ---- The codecs: which this reader takes, and how far each can stretch its data ----------------

struct Codec {
  std::uint16_t compression;
  // Decoded bytes one byte of data can give at most (run lengths and dictionary strings repeat,
  // a deflate code gives up to 258 bytes); 0: see rowsPerDataByte.
  std::uint64_t decodedBytesPerDataByte;
  // For the fax codes, which code a whole blank row in a bit: rows one byte can give at most.
  std::uint64_t rowsPerDataByte;
};

// Each row has exactly one of its two ratios above zero, and checkBudgets divides by that one. A
// ratio in rowsPerDataByte also marks the codec as a fax code for readLayout. For PackBits, a
// two-byte run gives up to 128 bytes, hence 64 per byte.
constexpr std::array kCodecs{
    Codec{COMPRESSION_NONE, 1, 0},
    Codec{COMPRESSION_PACKBITS, 64, 0},
    Codec{COMPRESSION_LZW, 1366, 0},
    Codec{COMPRESSION_ADOBE_DEFLATE, 1032, 0},
    Codec{COMPRESSION_DEFLATE, 1032, 0},
    Codec{COMPRESSION_CCITTRLE, 0, 8},
    Codec{COMPRESSION_CCITTRLEW, 0, 8},
    Codec{COMPRESSION_CCITTFAX3, 0, 8},
    Codec{COMPRESSION_CCITTFAX4, 0, 8},
};

// Null means that the reader does not take this compression. readLayout refuses such a page, which
// is why checkBudgets can use the result without a test.
const Codec* codecOf(std::uint16_t compression) noexcept {
  for (const Codec& codec : kCodecs) {
    if (codec.compression == compression) return &codec;
  }
  return nullptr;
}

// Slack for codec framing and the last partial byte of each strip.
constexpr std::uint64_t kDataSlackBytes = 64;

// ---- The pages -----------------------------------------------------------------------------------

class TiffPages final : public PageSource {
 public:
  TiffPages(InputFile file, const TiffLimits& limits) : file_(std::move(file)), limits_(limits) {
    // Points at the member, not at the moved-from parameter. libtiff also keeps the address of
    // input_, so the object must stay where it was built; openTiffPages builds it on the heap in
    // place.
    input_.file = &file_;
    const std::unique_ptr<TIFFOpenOptions, FreeOpenOptions> options(TIFFOpenOptionsAlloc());
    if (!options) throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keepTiffError, &input_);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), dropTiffWarning, &input_);
    // No single allocation of libtiff's may pass what the whole load may hold.
    const std::uint64_t allowance = std::min<std::uint64_t>(LoadLimits{}.memoryAllowance(file_.Size()), PTRDIFF_MAX);
    // tmsize_t is signed, hence the cap at PTRDIFF_MAX above.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(allowance));
    // 'm': no memory mapping; 'h': only the header, the first page is read when it is asked for.
    tiff_.reset(TIFFClientOpenExt(file_.Name().c_str(), "rmh", &input_, readTiffBytes, refuseWrite, seekTiff, closeTiff,
                                  sizeOfTiff, refuseMap, refuseUnmap, options.get()));
    if (!tiff_) throwLibtiffError("not a TIFF file");
    // Counting follows the chain of directories through the file, so it can run into a read error,
    // which would look like a shorter chain. That is why readErrno is tested before the count is
    // relied on.
    pageCount_ = static_cast<int>(std::min<tdir_t>(TIFFNumberOfDirectories(tiff_.get()), INT32_MAX));
    if (input_.readErrno != 0) throwLibtiffError("");
    if (pageCount_ == 0) throw ETIFF("the file holds no page");
  }

  int PageCount() const noexcept override { return pageCount_; }

  Picture ReadPage(int page, LoadEvents* events) override {
    // Forgets the last page's message and short read, so that this page's failure is not explained
    // by them.
    input_.error.clear();
    input_.shortRead = false;
    if (!openPage(page)) throwLibtiffError("page " + std::to_string(page + 1) + " cannot be read");
    const PageLayout layout = readLayout();
    const std::uint64_t pictureBytes = std::uint64_t{layout.width} * layout.height * (layout.greyPicture() ? 1 : sizeof(TColor));
    const std::uint64_t stripBytes = TIFFStripSize64(tiff_.get());
    // Everything held at once: the picture, one decoded strip and the largest strip as stored. A
    // bilevel page of 1000 by 800 has decoded rows of 125 bytes, 100,000 in all, but its grey
    // picture takes 800,000.
    const std::uint64_t heldBytes = pictureBytes + stripBytes + largestStripData();
    const std::uint64_t work = decodingWork(layout.rowBytes * layout.height, pictureBytes);
    // The checks come before reserveMemory and before decode allocates anything. The work is added
    // to workDone_ only once the page has passed, so a refused page uses up none of the file's
    // allowance.
    checkBudgets(layout, heldBytes, work);
    if (events != nullptr && events->reserveMemory) events->reserveMemory(heldBytes);
    workDone_ += work;
    return decode(layout, static_cast<std::size_t>(stripBytes), events);
  }

 private:
  // Pages read in order step from one to the next; others are looked for from the first, which
  // costs a read of every page's directory before it.
  bool openPage(int page) {
    // The second condition matters for page 0 at the start: openedPage_ is -1, so page 0 would
    // otherwise count as the next one.
    const bool next = page == openedPage_ + 1 && openedPage_ >= 0;
    // Reset until the directory has been read. After a failure libtiff's position is not relied
    // on, and the next call finds its page with TIFFSetDirectory.
    openedPage_ = -1;
    if (!(next ? TIFFReadDirectory(tiff_.get()) : TIFFSetDirectory(tiff_.get(), static_cast<tdir_t>(page)))) return false;
    openedPage_ = page;
    return true;
  }

  [[noreturn]] void throwLibtiffError(const std::string& fallback) const {
    // A failed read comes first, since libtiff's own message would then only describe its
    // consequence. The fallback serves when libtiff left no message.
    if (input_.readErrno != 0) throw EFOpenError(file_.Name(), std::strerror(input_.readErrno));
    throw ETIFF(input_.error.empty() ? fallback : input_.error);
  }

  template <typename T>
  T field(std::uint32_t tag, T fallback) const {
    // T must be exactly the type libtiff stores for the tag: the call is variadic, so the compiler
    // cannot check the pointer, and a narrower T would be written past its end.
    T value = fallback;
    if (TIFFGetFieldDefaulted(tiff_.get(), tag, &value) != 1) return fallback;
    return value;
  }

  PageLayout readLayout() const {
    TIFF* tiff = tiff_.get();
    PageLayout page;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &page.width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &page.height)) {
      throw ETIFF("the page has no size");
    }
    checkPixelBudget(page.width, page.height, limits_.maxPixels);
    if (page.width == 0 || page.height == 0) throw ETIFF("the page is empty");
    if (TIFFIsTiled(tiff)) throw ETIFF("tiled pages are not read");
    page.bits = field<std::uint16_t>(TIFFTAG_BITSPERSAMPLE, 1);
    page.samples = field<std::uint16_t>(TIFFTAG_SAMPLESPERPIXEL, 1);
    page.compression = field<std::uint16_t>(TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // A strip height that is absent or larger than the page means a single strip, so it is limited
    // to the page's height.
    page.rowsPerStrip = std::min(field<std::uint32_t>(TIFFTAG_ROWSPERSTRIP, page.height), page.height);
    if (codecOf(page.compression) == nullptr) {
      throw ETIFF("compression " + std::to_string(page.compression) +
                  " is not read (none, CCITT fax, LZW, Deflate and PackBits are)");
    }
    if (field<std::uint16_t>(TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) != SAMPLEFORMAT_UINT) {
      throw ETIFF("only unsigned whole-number samples are read");
    }
    // The arrangement of planes makes no difference with one sample per pixel, so the tag is then
    // ignored.
    if (page.samples > 1 && field<std::uint16_t>(TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) != PLANARCONFIG_CONTIG) {
      throw ETIFF("pages with separate colour planes are not read");
    }
    const bool fax = codecOf(page.compression)->rowsPerDataByte != 0;
    std::uint16_t photometric = 0;
    // Where the tag is missing, fax pages are taken as 0 for white and all others as 0 for black.
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = fax ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
    const auto bitsAre = [&](std::initializer_list<int> allowed) {
      return std::find(allowed.begin(), allowed.end(), page.bits) != allowed.end();
    };
    switch (photometric) {
      case PHOTOMETRIC_MINISWHITE:
      case PHOTOMETRIC_MINISBLACK:
        page.kind = PageKind::Grey;
        page.whiteIsZero = photometric == PHOTOMETRIC_MINISWHITE;
        // These limits are what sampleAt and greyRow count on: a bit depth they can unpack, and at
        // most one sample after the grey.
        if (!bitsAre({1, 2, 4, 8, 16}) || page.samples < 1 || page.samples > 2) throw unsupported(page, "grey");
        readAlpha(page, 1);
        break;
      case PHOTOMETRIC_PALETTE:
        page.kind = PageKind::Palette;
        if (!bitsAre({1, 2, 4, 8}) || page.samples != 1) throw unsupported(page, "palette");
        readPalette(page);
        break;
      case PHOTOMETRIC_RGB:
        page.kind = PageKind::Rgb;
        if (!bitsAre({8, 16}) || page.samples < 3 || page.samples > 4) throw unsupported(page, "RGB");
        readAlpha(page, 3);
        break;
      default: throw ETIFF("photometric interpretation " + std::to_string(photometric) + " is not read (grey, palette and RGB are)");
    }
    page.rowBytes = TIFFScanlineSize64(tiff);
    // Rounds the bits up to whole bytes: 10 pixels of one bit need (10 + 7) / 8 = 2. This keeps
    // the row converters inside each decoded row. It also keeps rowBytes above zero, as decode
    // divides by it.
    if (page.rowBytes < (std::uint64_t{page.width} * page.samples * page.bits + 7) / 8) throw ETIFF("the page's rows are too short");
    return page;
  }

  static ETIFF unsupported(const PageLayout& page, const char* kind) {
    return ETIFF(std::string(kind) + " pages of " + std::to_string(page.samples) + " samples of " +
                 std::to_string(page.bits) + " bits are not read");
  }

  void readAlpha(PageLayout& page, int colourSamples) const {
    if (page.samples == colourSamples) return;
    std::uint16_t count = 0;
    std::uint16_t* kinds = nullptr;
    if (TIFFGetField(tiff_.get(), TIFFTAG_EXTRASAMPLES, &count, &kinds) && count >= 1 && kinds != nullptr) {
      // Only the first extra sample is looked at. One of another kind leaves alphaFollows false,
      // and the pixel is taken as opaque. The kinds array belongs to libtiff and is not freed
      // here.
      page.alphaFollows = kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA;
      page.alphaPremultiplied = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
    }
  }

  // The colour map, 16 bits a channel; maps of 8-bit values, as some writers make them, are taken
  // as such.
  void readPalette(PageLayout& page) const {
    std::uint16_t* red = nullptr;
    std::uint16_t* green = nullptr;
    std::uint16_t* blue = nullptr;
    if (!TIFFGetField(tiff_.get(), TIFFTAG_COLORMAP, &red, &green, &blue) || red == nullptr) throw ETIFF("the palette page has no colour map");
    const std::size_t entries = std::size_t{1} << page.bits;
    // One value of 256 or more in any channel makes the whole map 16-bit. In such a map 0xFFFF >>
    // 8 gives 255, while a map of 8-bit values would turn entirely black if it were shifted.
    const bool eightBit = std::all_of(red, red + entries, [](std::uint16_t v) { return v < 256; }) &&
                          std::all_of(green, green + entries, [](std::uint16_t v) { return v < 256; }) &&
                          std::all_of(blue, blue + entries, [](std::uint16_t v) { return v < 256; });
    const auto to8 = [eightBit](std::uint16_t value) { return static_cast<std::uint8_t>(eightBit ? value : value >> 8); };
    page.greyPalette = true;
    for (std::size_t i = 0; i < entries; ++i) {
      page.palette.push_back(rgbColor(to8(red[i]), to8(green[i]), to8(blue[i])));
      // Compares the values as stored, before they are cut to 8 bits, and covers every entry,
      // including those no pixel uses.
      page.greyPalette = page.greyPalette && red[i] == green[i] && green[i] == blue[i];
    }
  }

  // The data of the page's strips as far as the file holds it: in all, and the largest strip.
  std::pair<std::uint64_t, std::uint64_t> stripData() const {
    std::uint64_t total = 0;
    std::uint64_t largest = 0;
    const std::uint64_t fileBytes = file_.Size();
    const std::uint32_t strips = TIFFNumberOfStrips(tiff_.get());
    for (std::uint32_t strip = 0; strip < strips; ++strip) {
      const std::uint64_t offset = TIFFGetStrileOffset(tiff_.get(), strip);
      const std::uint64_t count = TIFFGetStrileByteCount(tiff_.get(), strip);
      // In a file of 1000 bytes, a strip at 900 that claims 300 counts as 100. The first test
      // keeps the subtraction from wrapping when the strip starts past the end.
      const std::uint64_t inFile = offset >= fileBytes ? 0 : std::min(count, fileBytes - offset);
      total += inFile;
      largest = std::max(largest, inFile);
    }
    return {total, largest};
  }
  std::uint64_t largestStripData() const { return stripData().second; }

  void checkBudgets(const PageLayout& page, std::uint64_t heldBytes, std::uint64_t work) const {
    const std::uint64_t fileBytes = file_.Size();
    const Codec& codec = *codecOf(page.compression);
    // The least data that could decode to this page, rounded down in the file's favour. A fax page
    // of 3508 rows needs 438 bytes; a Deflate page of 1000 rows of 3000 bytes needs 2906.
    const std::uint64_t neededData =
        codec.rowsPerDataByte != 0 ? page.height / codec.rowsPerDataByte
                                   : page.rowBytes * page.height / codec.decodedBytesPerDataByte;
    const std::uint64_t data = stripData().first;
    if (data + kDataSlackBytes < neededData) throw ECompressedDataTooShort("TIFF page data", data, page.width, page.height, neededData);
    checkMemoryAllowance(fileBytes, page.width, page.height, heldBytes, LoadLimits{});
    const std::uint64_t workLimit = loadWorkAllowance(fileBytes, limits_.work);
    // Counts the pages accepted so far as well, so the limit holds for the file as a whole and not
    // for each page anew.
    if (workDone_ + work > workLimit) throw ETooMuchDecoding(fileBytes, workDone_ + work, workLimit);
  }

  Picture decode(const PageLayout& page, std::size_t stripBytes, LoadEvents* events) {
    Picture grey;
    TBitmap color;
    if (page.greyPicture()) {
      grey = Picture::Grey(static_cast<int>(page.width), static_cast<int>(page.height));
    } else {
      color.SetSizeForOverwrite(static_cast<int>(page.width), static_cast<int>(page.height));
    }
    // One buffer of full strip size, used again for each strip.
    std::vector<std::uint8_t> strip(stripBytes);
    const std::uint32_t strips = TIFFNumberOfStrips(tiff_.get());
    std::uint32_t row = 0;
    for (std::uint32_t index = 0; index < strips && row < page.height; ++index) {
      const tmsize_t got = TIFFReadEncodedStrip(tiff_.get(), index, strip.data(), static_cast<tmsize_t>(strip.size()));
      if (got < 0) {
        // A failed strip is forgiven only if the file ran out of data. A read error, or a failure
        // without a short read, means a fault and throws. When it is forgiven, the rows above are
        // kept and this strip's rows all become white below.
        if (input_.readErrno != 0 || !input_.shortRead) throwLibtiffError("strip " + std::to_string(index) + " cannot be read");
        break;  // the file ends inside this strip
      }
      // The smallest of three limits. With 64 rows per strip and a height of 150, the third strip
      // has 150 - 128 = 22 rows to give. The last limit drops a row that was only partly decoded.
      const std::uint32_t rows = std::min<std::uint32_t>(
          {page.rowsPerStrip, page.height - row, static_cast<std::uint32_t>(static_cast<std::uint64_t>(got) / page.rowBytes)});
      for (std::uint32_t r = 0; r < rows; ++r, ++row) {
        const std::uint8_t* in = strip.data() + r * page.rowBytes;
        if (page.kind == PageKind::Grey) {
          greyRow(page, in, grey.GreyRow(static_cast<int>(row)));
        } else if (page.greyPicture()) {
          paletteGreyRow(page, in, grey.GreyRow(static_cast<int>(row)));
        } else {
          colorRow(page, in, color.ScanLine(static_cast<int>(row)));
        }
      }
      if (events != nullptr && events->progress) events->progress();
      // The page's last strip may rightly be shorter, but then row has reached the height. Fewer
      // rows before that point mean missing data, and going on would put later strips at the wrong
      // height.
      if (rows < page.rowsPerStrip && row < page.height) break;  // a strip cut short
    }
    if (row < page.height) {
      if (events != nullptr) events->endedEarly = true;
      // Goes on from the first row not converted, so every row of the picture is written either
      // above or here.
      for (; row < page.height; ++row) {
        if (page.greyPicture()) {
          std::memset(grey.GreyRow(static_cast<int>(row)), 0xFF, page.width);
        } else {
          std::fill_n(color.ScanLine(static_cast<int>(row)), page.width, clWhite);
        }
      }
    }
    // The explicit move is needed: inside a conditional expression a local is not moved by itself,
    // and the picture would be copied.
    return page.greyPicture() ? std::move(grey) : Picture(std::move(color));
  }

  InputFile file_;
  TiffLimits limits_;
  TiffInput input_;
  // Declared after file_ and input_ so that it is destroyed before them, as libtiff's callbacks
  // reach both until the handle is closed.
  std::unique_ptr<TIFF, CloseTiff> tiff_;
  int pageCount_ = 0;
  int openedPage_ = -1;  // the page whose directory libtiff holds, or -1
  std::uint64_t workDone_ = 0;  // decoding of the pages so far, against the file's work allowance
};

}  // namespace

std::unique_ptr<PageSource> openTiffPages(InputFile file, const TiffLimits& limits) {
  return std::make_unique<TiffPages>(std::move(file), limits);
}

// The use makes no difference for TIFF: the page's own layout decides between a grey and a colour
// picture.
std::unique_ptr<PageSource> openTiffPages(InputFile file, PixelUse /*use*/) {
  return openTiffPages(std::move(file), TiffLimits{});
}

}  // namespace tallyimaging
