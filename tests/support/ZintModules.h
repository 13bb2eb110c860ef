// SPDX-License-Identifier: Apache-2.0
// The modules of other symbologies' symbols, as the zint generator lays them out, for tests that
// the finder reads nothing but Code 39.
#ifndef TALLY_TESTS_ZINT_MODULES_H
#define TALLY_TESTS_ZINT_MODULES_H

#include <optional>
#include <string>
#include <vector>

#include "GreyPage.h"

namespace tallytest {

// zint's numbers of the symbologies the tests draw.
enum class Symbology { Code128 = 20, Ean13 = 13, UpcA = 34, Interleaved2Of5 = 3, Codabar = 18, Code93 = 25 };

// The bars of a one-dimensional symbol of `data`, `module` pixels to a module, from zint's dump of
// its modules; nothing when zint cannot be run (it is not installed).
std::optional<std::vector<BarSpan>> zintBars(Symbology symbology, const std::string& data, float module);

}  // namespace tallytest

#endif  // TALLY_TESTS_ZINT_MODULES_H
