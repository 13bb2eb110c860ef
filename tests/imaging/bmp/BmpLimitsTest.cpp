// SPDX-License-Identifier: Apache-2.0
// What a BMP load may hold against what its file's size allows, and the hooks it calls: progress
// while rows are decoded, the reservation of the bitmap before it is allocated, and the note that
// an RLE stream ended before its end-of-bitmap record.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BmpReader.h"
#include "BmpWriter.h"
#include "HexRows.h"
#include "HostileFiles.h"
#include "ImageLoading.h"
#include "LoadProgress.h"
#include "ScratchFolder.h"

namespace {

using namespace tallytest;
using tallyimaging::LoadEvents;
using tallyimaging::LoadLimits;

// Loads and EndsEarly are both successful loads, told apart only by the endedEarly flag. The other
// two are refusals, told apart by the type of the exception.
enum class Outcome { Loads, EndsEarly, TooLargeForFile, Invalid };

// One load from memory and one from a file, each with its hooks recorded.
struct Loaded {
  Outcome outcome = Outcome::Loads;
  // Stays empty when the load succeeds, since it is filled only from a caught exception.
  std::string message;
  // One entry for each call of the hook, so a test can check how often memory was reserved as well
  // as how much.
  std::vector<std::uint64_t> reserved;
};

// Runs one load with a recording reserve hook and turns its result into a value that tests can
// compare. Only the two listed exception types become outcomes; anything else passes through and
// fails the calling test.
template <typename Load>
Loaded loadWith(Load load) {
  Loaded loaded;
  LoadEvents events;
  events.reserveMemory = [&loaded](std::uint64_t bytes) { loaded.reserved.push_back(bytes); };
  try {
    load(&events);
    loaded.outcome = events.endedEarly ? Outcome::EndsEarly : Outcome::Loads;
  } catch (const tallyimaging::EPictureTooLargeForFile& error) {
    loaded.outcome = Outcome::TooLargeForFile;
    loaded.message = error.what();
  } catch (const tallyimaging::EInvalidGraphic& error) {
    loaded.outcome = Outcome::Invalid;
    loaded.message = error.what();
  }
  return loaded;
}

// The name does double duty: it finds the bytes in hostileFiles() and becomes the test's suffix,
// so it must match an entry there and hold only characters GoogleTest accepts in a test name.
struct HostileCase {
  const char* name;
  Outcome outcome;
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

// The BMP files of the hostile table: the picture a file may hold grows with its size, and a stream
// that ends before its end-of-bitmap record says so.
const HostileCase kHostileCases[] = {
    {"Rle8EndsAtOnce", Outcome::TooLargeForFile},
    {"Rle4EndsAtOnce", Outcome::TooLargeForFile},
    {"Rle8DeltasOverEverything", Outcome::TooLargeForFile},
    {"Rle8EndsAtOnceLargestAllowed", Outcome::EndsEarly},
    {"Rle4DeltasOverEverythingLargestAllowed", Outcome::Loads},
    {"TwentyFourBitsCutShort", Outcome::Invalid},
};

class BmpHostile : public testing::TestWithParam<HostileCase> {};

// A refused file reserves nothing; a loaded one reserves its bitmap, once, before it is taken,
// within what its size allows.
TEST_P(BmpHostile, GivesItsOutcomeReservingOnlyWhatItLoads) {
  // The iterator found below points into this vector, so the vector has to stay alive until the
  // last check.
  const std::vector<HostileFile> files = hostileFiles();
  const auto file = std::find_if(files.begin(), files.end(), [](const auto& f) { return f.name == GetParam().name; });
  ASSERT_NE(file, files.end());
  const ScratchFolder folder;
  const std::string name = folder.write("hostile.bmp", file->bytes);
  const Loaded fromMemory = loadWith([&](LoadEvents* events) { tallyimaging::readBmp(file->bytes, LoadLimits{}, events); });
  const Loaded fromFile = loadWith([&](LoadEvents* events) { tallyimaging::Load(name, tallyimaging::kFilterBmp, events); });
  // Both ways of loading are held to the same outcome and the same memory allowance; the
  // comparison after the loop then makes sure they also word a refusal alike.
  for (const Loaded* loaded : {&fromMemory, &fromFile}) {
    EXPECT_EQ(loaded->outcome, GetParam().outcome) << loaded->message;
    if (loaded->outcome == Outcome::Loads || loaded->outcome == Outcome::EndsEarly) {
      // This one is an ASSERT because the next line reads element 0, which does not exist if the
      // hook was never called.
      ASSERT_EQ(loaded->reserved.size(), 1u);
      EXPECT_LE(loaded->reserved[0], LoadLimits{}.memoryAllowance(file->bytes.size()));
    } else {
      EXPECT_TRUE(loaded->reserved.empty());
    }
  }
  EXPECT_EQ(fromMemory.message, fromFile.message);
}

INSTANTIATE_TEST_SUITE_P(Table, BmpHostile, testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BmpMemoryAllowance, MessageNamesTheFileThePictureAndTheLimit) {
  const std::vector<HostileFile> files = hostileFiles();
  const Bytes& bytes = std::find_if(files.begin(), files.end(), [](const auto& f) { return f.name == "Rle8EndsAtOnce"; })->bytes;
  // 16384 x 16384 pixels at 4 bytes each are exactly 1024 MiB. The 64 KiB read buffer comes on
  // top, and the sum is rounded up to the 1025 MiB in the message.
  EXPECT_EQ(loadWith([&](LoadEvents* events) { tallyimaging::readBmp(bytes, LoadLimits{}, events); }).message,
            "File of 62 bytes is too small for a 16384 x 16384 picture: loading it needs 1025 MiB of memory, the limit for "
            "its size is 160 MiB");
}

// ---- Streams that end early --------------------------------------------------------------------

BmpFields rle8(int width, int height, Bytes stream) {
  BmpFields fields;
  fields.bitsPerPixel = 8;
  fields.width = width;
  fields.height = height;
  fields.compression = 1;
  // Index 0 is black and index 1 is red, so in the streams below a pair such as 2, 1 is a run of
  // two red pixels.
  fields.palette = {clBlack, rgbColor(255, 0, 0)};
  fields.colorsUsed = 2;
  fields.pixels = std::move(stream);
  return fields;
}

struct EndCase {
  const char* name;
  Bytes stream;
  // True only if the data runs out while pixels are still to come. A stream that has covered every
  // pixel is complete even without its end-of-bitmap record.
  bool endedEarly;
  HexRows picture;  // what is missing reads black
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class BmpRleEnd : public testing::TestWithParam<EndCase> {};

TEST_P(BmpRleEnd, IsNotedWhenPixelsAreLeftWithoutTheEndOfBitmap) {
  const EndCase& c = GetParam();
  for (const bool fromFile : {false, true}) {
    SCOPED_TRACE(fromFile ? "file" : "memory");
    const Bytes file = encodeBmp(rle8(2, 2, c.stream));
    const ScratchFolder folder;
    const std::string name = folder.write("end.bmp", file);
    LoadEvents events;
    const TBitmap bitmap = fromFile ? tallyimaging::Load(name, tallyimaging::kFilterBmp, &events) : tallyimaging::readBmp(file, {}, &events);
    EXPECT_EQ(events.endedEarly, c.endedEarly);
    EXPECT_EQ(hexRows(bitmap), c.picture);
  }
}

// Pictures list the top row first, while streams start at the bottom. In CutInsideACommand, 2, 1
// fills the bottom row with red, 0, 0 ends the line, and the last 2 is a count without its colour,
// so the top row stays black and the end is early. In DeltaPastTheTop, 0, 2, 0, 5 moves up five
// rows in a picture of two, which leaves nothing to decode, so the end is not early.
INSTANTIATE_TEST_SUITE_P(
    Streams, BmpRleEnd,
    testing::Values(EndCase{"Empty", {}, true, {"000000 000000", "000000 000000"}},
                    EndCase{"CutInTheBottomRow", {1, 1}, true, {"000000 000000", "FF0000 000000"}},
                    EndCase{"CutInsideACommand", {2, 1, 0, 0, 2}, true, {"000000 000000", "FF0000 FF0000"}},
                    EndCase{"CutInsideADelta", {0, 2, 1}, true, {"000000 000000", "000000 000000"}},
                    EndCase{"EveryPixelButNoEndOfBitmap", {2, 1, 0, 0, 2, 1}, false, {"FF0000 FF0000", "FF0000 FF0000"}},
                    EndCase{"EndOfBitmapAfterOnePixel", {1, 1, 0, 1}, false, {"000000 000000", "FF0000 000000"}},
                    EndCase{"DeltaPastTheTop", {0, 2, 0, 5}, false, {"000000 000000", "000000 000000"}}),
    [](const auto& info) { return std::string(info.param.name); });

// An uncompressed picture cut short stays refused, whatever the hooks.
TEST(BmpUncompressedCutShort, StaysRefused) {
  BmpFields fields;
  fields.width = 2;
  fields.height = 2;
  // Only one row is supplied for a height of 2, so the second is missing altogether.
  fields.pixels = paddedRows({{0, 0, 255, 0, 0, 255}});
  LoadEvents events;
  EXPECT_THROW(tallyimaging::readBmp(encodeBmp(fields), {}, &events), tallyimaging::EInvalidGraphic);
  EXPECT_FALSE(events.endedEarly);
}

// ---- Progress and reservation ------------------------------------------------------------------

// Pictures that take several of the hook's intervals to decode, of each kind of loop.
Bytes largeBmp(std::uint32_t compression) {
  BmpFields fields;
  fields.width = 4000;
  fields.height = 3000;
  if (compression == 0) {
    // A row of 4000 x 3 = 12000 bytes is already a multiple of four, so no padding is needed here.
    fields.pixels = Bytes(static_cast<std::size_t>(fields.width) * 3 * static_cast<std::size_t>(fields.height), 0x80);
  } else {
    fields = rle8(4000, 3000, {});
    for (int y = 0; y < fields.height; ++y) {
      // Each two-byte run covers just two pixels, which keeps the stream as long as the picture
      // has pixels, 12 million bytes, and the decoder busy. Longer runs would finish too soon for
      // the progress hook. Rows alternate between black and red.
      for (int x = 0; x < fields.width; x += 2) fields.pixels.insert(fields.pixels.end(), {2, static_cast<std::uint8_t>(y & 1)});
      fields.pixels.insert(fields.pixels.end(), {0, 0});
    }
  }
  return encodeBmp(fields);
}

TEST(BmpEvents, ProgressIsCalledWhileDecodingAtMostOncePerInterval) {
  for (const std::uint32_t compression : {0u, 1u}) {
    SCOPED_TRACE(compression == 0 ? "uncompressed" : "RLE8");
    const ScratchFolder folder;
    const std::string name = folder.write("large.bmp", largeBmp(compression));
    LoadEvents events;
    int calls = 0;
    events.progress = [&calls] { ++calls; };
    const auto started = std::chrono::steady_clock::now();
    tallyimaging::Load(name, tallyimaging::kFilterBmp, &events);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // The checks on the count mean something only if the load outlasts two intervals. On a machine
    // too fast for that the test stops here with its own message; the picture then has to grow.
    ASSERT_GT(elapsed, 2 * tallyimaging::ProgressTicker::kInterval) << "a load too short to test the hook";
    EXPECT_GE(calls, 1);
    // The division drops the fraction and the 1 makes up for it: a load lasting 3.5 intervals may
    // call the hook at most 3 + 1 = 4 times.
    EXPECT_LE(calls, elapsed / tallyimaging::ProgressTicker::kInterval + 1);
  }
}

// An exception from a hook has to reach the caller with its own type, not reworded as an invalid
// picture. The large picture is needed so that the progress hook is called at all.
TEST(BmpEvents, WhatTheHooksThrowEndsTheLoad) {
  const Bytes file = largeBmp(1);
  LoadEvents throwing;
  throwing.progress = [] { throw std::runtime_error("stop"); };
  EXPECT_THROW(tallyimaging::readBmp(file, {}, &throwing), std::runtime_error);
  LoadEvents refusing;
  int progress = 0;
  refusing.progress = [&progress] { ++progress; };
  refusing.reserveMemory = [](std::uint64_t) { throw std::runtime_error("no room"); };
  EXPECT_THROW(tallyimaging::readBmp(file, {}, &refusing), std::runtime_error);
  // Reservation comes before decoding, so a refusal there must leave the progress hook uncalled.
  EXPECT_EQ(progress, 0);
}

TEST(BmpEvents, ReserveIsTheBitmapAndTheReadBuffer) {
  for (const std::uint32_t compression : {0u, 1u}) {
    LoadEvents events;
    std::vector<std::uint64_t> reserved;
    events.reserveMemory = [&reserved](std::uint64_t bytes) { reserved.push_back(bytes); };
    tallyimaging::readBmp(largeBmp(compression), {}, &events);
    // 4000 x 3000 pixels at 4 bytes plus 64 KiB give 48,065,536 bytes. Comparing with a vector of
    // one element also requires a single call. The sum does not depend on the compression, and the
    // buffer is counted even for a load from memory.
    EXPECT_EQ(reserved, std::vector<std::uint64_t>{4000u * 3000u * 4u + (64u << 10)});
  }
}

}  // namespace
