// SPDX-License-Identifier: Apache-2.0
// Code 39 decoding internals: character tables, classification of one character's element widths,
// and the reading of one pixel row. Private to the library (and its tests).
#ifndef TALLYREAD_CODE39DLL_H
#define TALLYREAD_CODE39DLL_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "Darkness.h"
#include "PixelRows.h"
#include "Tallyread.h"

namespace tallyread {

// Which way a row is read: forward for a symbol as printed, reverse for one lying upside down
// (each character's elements and the characters themselves then arrive in reverse order).
enum class Direction { Forward, Reverse };

// The character reported for an element pattern that is not in the table.
inline constexpr char kUnreadable = '?';
// The start/stop character.
inline constexpr char kStartStop = '*';
// Light threshold handed to every row reading: brightness is 0 to 765, so a bit under two thirds.
inline constexpr int kLightThreshold = 500;

// Slot 0: the light run in front of a character (ignored); slots 1-9: the pixel widths of bar,
// space, bar, space, bar, space, bar, space, bar in scan order.
using ElementWidths = std::array<int, 10>;

// An element key as a bit set: bit i-1 is set when slot i is wide. Keys of real characters have
// exactly three bits set.
using ElementKey = std::uint16_t;

// One row of the forward table.
struct CharacterPattern {
  char character;
  ElementKey forwardKey;
};

// Code 39's characters: 43 data characters and the start/stop character.
inline constexpr std::size_t kCharacterCount = 44;

// The Code 39 characters with their forward keys, in the order of the standard's construction.
const std::array<CharacterPattern, kCharacterCount>& code39Patterns();

// The key read backwards: slot 9 becomes slot 1.
ElementKey reversedKey(ElementKey key);

// The character of a key in the table of a direction, or kUnreadable.
char lookUpKey(ElementKey key, Direction direction);

// Marks the three widest of slots 1-9 as wide (ties go to the earliest slot) and looks the key up.
char decodeCharacter(const ElementWidths& widths, Direction direction);

// Reads pixel row `row` from x = 1 to x = Width (the last column lies outside and is light),
// appending one character to `out` for every group of five bars. A pixel is light when the sum
// of its three channels exceeds `threshold`. The pixels are read in place, in their own format,
// by the given kernels (the fastest this processor runs, unless a test or benchmark picks others).
void decodeRow(int row, int threshold, const PixelRows& rows, std::string& out, Direction direction,
               const DarknessKernels& kernels = fastestDarknessKernels());
// The same for a bitmap this program holds.
void decodeRow(int row, int threshold, const TBitmap& bitmap, std::string& out, Direction direction);

// What decodeRow would append at `index`, when it would append exactly `length` characters;
// nothing otherwise. The characters are counted from the row's dark runs, and only the one at
// `index` is classified.
std::optional<char> readOneCharacter(int row, int threshold, const PixelRows& rows, std::size_t length,
                                     std::size_t index, Direction direction,
                                     const DarknessKernels& kernels = fastestDarknessKernels());

// Replaces the first remaining '?' of `text` from each of the rows Height/6 to Height (rounded)
// whose reading has the same length, until no '?' is left.
void repairFromRows(std::string& text, const PixelRows& rows, Direction direction,
                    const DarknessKernels& kernels = fastestDarknessKernels());

// numerator / denominator rounded to the nearest integer, ties to even. Both must be >= 0, and
// denominator > 0.
int roundHalfToEven(int numerator, int denominator);

}  // namespace tallyread

#endif  // TALLYREAD_CODE39DLL_H
