// SPDX-License-Identifier: Apache-2.0
#include <zbar.h>

#include <stdexcept>

#include "Peers.h"

namespace tallybench {

// Counts the Code 39 symbols ZBar finds. The constructor sets up one scanner, and each read wraps
// the pixels in a new image, scans it and walks its symbols. The deleter has an overload for each
// kind of handle, so unique_ptr frees scanner and image alike.
struct ZbarReader::Scanner {
  struct Destroy {
    void operator()(zbar::zbar_image_scanner_t* scanner) const { zbar::zbar_image_scanner_destroy(scanner); }
    void operator()(zbar::zbar_image_t* image) const { zbar::zbar_image_destroy(image); }
  };
  std::unique_ptr<zbar::zbar_image_scanner_t, Destroy> scanner{zbar::zbar_image_scanner_create()};
};

ZbarReader::ZbarReader() : scanner_(std::make_unique<Scanner>()) {
  if (!scanner_->scanner) throw std::runtime_error("zbar::zbar_image_scanner_create failed");
  // ZBAR_NONE addresses all symbologies, so this must come first or it would switch Code 39 off
  // again.
  zbar::zbar_image_scanner_set_config(scanner_->scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
  zbar::zbar_image_scanner_set_config(scanner_->scanner.get(), zbar::ZBAR_CODE39, zbar::ZBAR_CFG_ENABLE, 1);
}

// Defined here because unique_ptr needs the complete Scanner to delete it.
ZbarReader::~ZbarReader() = default;

int ZbarReader::read(const GreyPicture& picture) const {
  const std::unique_ptr<zbar::zbar_image_t, Scanner::Destroy> image{zbar::zbar_image_create()};
  zbar::zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
  zbar::zbar_image_set_size(image.get(), static_cast<unsigned>(picture.width), static_cast<unsigned>(picture.height));
  // With no cleanup handler the pixels still belong to picture, which must outlive image.
  zbar::zbar_image_set_data(image.get(), picture.pixels.data(), picture.pixels.size(), nullptr);
  if (zbar::zbar_scan_image(scanner_->scanner.get(), image.get()) < 0) return 0;
  int found = 0;
  for (const zbar::zbar_symbol_t* symbol = zbar::zbar_image_first_symbol(image.get()); symbol != nullptr;
       symbol = zbar::zbar_symbol_next(symbol)) {
    if (zbar::zbar_symbol_get_type(symbol) == zbar::ZBAR_CODE39) ++found;
  }
  return found;
}

}  // namespace tallybench
