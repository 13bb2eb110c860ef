// SPDX-License-Identifier: Apache-2.0
#include "SymbolFinder.h"

namespace tallyread {

std::vector<FoundSymbol> findSymbols(const PixelRows&, const FindSettings&) { return {}; }

}  // namespace tallyread
