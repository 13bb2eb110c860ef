// SPDX-License-Identifier: Apache-2.0
// What a symbol's printed characters mean under the finder's options: the modulo 43 check
// character, and the full ASCII pairs. Private to the library (and its tests).
#ifndef TALLYREAD_SYMBOL_TEXT_H
#define TALLYREAD_SYMBOL_TEXT_H

#include <optional>
#include <string>
#include <string_view>

namespace tallyread {

// The printed characters without their last one, when that one is the modulo 43 check character
// of the others; nothing otherwise.
std::optional<std::string> withoutCheckCharacter(std::string_view printed);

// The printed characters with each full ASCII pair ("+A" for "a", "%U" for NUL, ...) translated;
// nothing when a pair means nothing.
std::optional<std::string> fullAsciiText(std::string_view printed);

}  // namespace tallyread

#endif  // TALLYREAD_SYMBOL_TEXT_H
